import { useEffect, useState, type ComponentType } from 'react';
import { LiveRegion } from '../../ui/live-region';
import { Modal } from '../../ui/modal';
import { useInstalls, usePlatform } from '../../stores/app-stores';
import { launchTool } from '../../stores/launch-tool';
import { failureMessage } from '../../stores/failure-message';
import type { ShowcaseEntry } from '../../showcase/manifest';
import { primaryButton } from '../../ui/button-styles';
import { showcaseSceneFileName } from './scene-file-name';

type ViewerComponent = ComponentType<{ url: string; label: string }>;

// One fetch of the viewer's script per page; a failed fetch may be retried by reopening.
let viewerScript: Promise<ViewerComponent> | null = null;

function loadViewerScript(): Promise<ViewerComponent> {
  viewerScript ??= import('../../viewer/glb-viewer').then(
    (module) => module.GlbViewer,
    (failure: unknown) => {
      viewerScript = null;
      throw failure;
    },
  );
  return viewerScript;
}

function ViewerArea({ entry }: { entry: ShowcaseEntry }) {
  const [viewer, setViewer] = useState<{ component: ViewerComponent } | 'loading' | 'failed'>('loading');

  useEffect(() => {
    let current = true;
    loadViewerScript().then(
      (component) => current && setViewer({ component }),
      () => current && setViewer('failed'),
    );
    return () => {
      current = false;
    };
  }, []);

  if (viewer === 'loading' || viewer === 'failed') {
    return (
      <div className="flex h-full items-center justify-center text-sm text-fog-500">
        {viewer === 'loading' ? 'Loading viewer...' : 'The 3D viewer could not be loaded'}
      </div>
    );
  }
  const Viewer = viewer.component;
  return <Viewer key={entry.glbUrl} url={entry.glbUrl} label={entry.title} />;
}

type OpenState = { status: 'idle' } | { status: 'opening' } | { status: 'error'; message: string };

export function ViewerModal({
  entry,
  onClose,
}: {
  entry: ShowcaseEntry;
  onClose: () => void;
}) {
  const platform = usePlatform();
  const { installed } = useInstalls();
  const [open, setOpen] = useState<OpenState>({ status: 'idle' });

  const openInQuarn = async () => {
    setOpen({ status: 'opening' });
    try {
      const path = await platform.downloadShowcaseFile({
        url: entry.qrnUrl,
        fileName: showcaseSceneFileName(entry.submissionId),
        ...(entry.qrnSizeBytes !== 0 ? { expectedBytes: entry.qrnSizeBytes } : {}),
      });
      const failed = await launchTool(platform, 'quarn', path);
      setOpen(failed === null ? { status: 'idle' } : { status: 'error', message: failed });
    } catch (failure) {
      setOpen({ status: 'error', message: failureMessage(failure) });
    }
  };

  return (
    <Modal title={entry.title} onClose={onClose} widthClass="max-w-4xl" testId="viewer-modal">
      <div className="flex h-[28rem] flex-col">
        <div className="min-h-0 flex-1 bg-ink">
          <ViewerArea entry={entry} />
        </div>
        <div className="flex items-center gap-4 border-t border-edge px-5 py-3">
          <div className="min-w-0 flex-1">
            <p title={entry.title} className="truncate text-sm font-semibold text-fog-50">{entry.title}</p>
            <p title={`by ${entry.author}`} className="truncate text-sm text-fog-400">by {entry.author}</p>
          </div>
          {open.status === 'error' && (
            <p data-testid="viewer-open-error" className="max-w-xs text-sm text-alert-400">
              {open.message}
            </p>
          )}
          {installed.has('quarn') ? (
            <button
              type="button"
              data-testid="open-in-quarn"
              className={`${primaryButton} disabled:opacity-50`}
              disabled={open.status === 'opening'}
              onClick={() => void openInQuarn()}
            >
              {open.status === 'opening' ? 'Opening...' : 'Open in Quarn'}
            </button>
          ) : (
            <p data-testid="open-in-quarn-unavailable" className="text-sm text-fog-400">
              Install Quarn to open this model's source
            </p>
          )}
        </div>
      </div>
      <LiveRegion text={open.status === 'error' ? open.message : ''} />
    </Modal>
  );
}
