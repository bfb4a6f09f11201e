import { useEffect, useRef, useState } from 'react';
import { canRenderWebGl, mountGlbViewer } from './mount-glb-viewer';

type ViewerState = 'loading' | 'ready' | 'error';

export interface GlbViewerProps {
  url: string;
  label: string;
}

export function GlbViewer({ url, label }: GlbViewerProps) {
  const root = useRef<HTMLDivElement>(null);
  const [webGl] = useState(canRenderWebGl);
  const [view, setView] = useState<{ state: ViewerState; message: string | null }>(() =>
    webGl ? { state: 'loading', message: null } : { state: 'error', message: 'This machine cannot render 3D previews' },
  );

  useEffect(() => {
    if (!webGl) return;
    let removed = false;
    let dispose: (() => void) | null = null;
    // Deferred so a viewer that is removed straight away never builds a renderer.
    queueMicrotask(() => {
      if (removed || !root.current) return;
      try {
        dispose = mountGlbViewer(
          root.current,
          url,
          () => setView({ state: 'ready', message: null }),
          (message) => setView({ state: 'error', message }),
        );
      } catch (failure) {
        setView({
          state: 'error',
          message: failure instanceof Error ? failure.message : 'The viewer could not start on this machine',
        });
      }
    });
    return () => {
      removed = true;
      dispose?.();
    };
  }, [url, webGl]);

  const overlay =
    view.state === 'loading' ? 'Loading model...' : (view.message ?? 'The model could not be loaded');

  return (
    <div
      ref={root}
      data-testid="glb-viewer"
      data-viewer-state={view.state}
      role="img"
      aria-label={`3D preview of ${label}`}
      className="relative h-full w-full bg-ink"
    >
      {view.state !== 'ready' && (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-fog-500">
          {overlay}
        </div>
      )}
    </div>
  );
}
