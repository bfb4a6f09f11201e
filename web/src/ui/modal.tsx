import { useEffect, useEffectEvent, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { isolateLayer, wrapTab } from './focus-scope';
import { HubText } from './hub-text';
import { CloseIcon } from './icons';

export interface ModalProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  widthClass?: string;
  testId?: string;
}

export function Modal({ title, onClose, children, widthClass = 'max-w-lg', testId = 'modal' }: ModalProps) {
  const dialog = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const titleId = useId();
  // The latest onClose, without registering the key listener again for each new one.
  const closeOnEscape = useEffectEvent(() => onClose());

  useEffect(() => {
    const box = dialog.current;
    const layer = backdrop.current;
    if (!box || !layer) return;
    const restore = isolateLayer(layer);
    box.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') closeOnEscape();
      else wrapTab(box, event);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      restore();
    };
  }, []);

  return createPortal(
    <div
      ref={backdrop}
      data-testid={`${testId}-backdrop`}
      className="fixed inset-0 z-50 flex items-center justify-center bg-ink/80 p-6"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid={testId}
        className={`flex max-h-full w-full ${widthClass} flex-col rounded-panel border border-edge bg-panel shadow-2xl outline-none`}
      >
        <div className="flex items-center gap-3 border-b border-edge px-5 py-3">
          <h2 id={titleId} title={title} className="min-w-0 flex-1 truncate text-sm font-semibold text-fog-50">
            <HubText text={title} />
          </h2>
          <button
            type="button"
            aria-label="Close"
            data-testid={`${testId}-close`}
            onClick={() => onClose()}
            className="shrink-0 text-fog-500 hover:text-fog-50"
          >
            <CloseIcon className="h-4 w-4" />
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">{children}</div>
      </div>
    </div>,
    document.body,
  );
}
