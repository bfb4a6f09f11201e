import { useEffect, useState, type ComponentType } from 'react';
import { LiveRegion } from '../../ui/live-region';
import { Modal } from '../../ui/modal';
import { useInstalls, usePlatform } from '../../stores/app-stores';
import { launchTool } from '../../stores/launch-tool';
import { failureMessage } from '../../stores/failure-message';
import type { ShowcaseEntry } from '../../showcase/manifest';
import { primaryButton } from '../../ui/button-styles';
import { showcaseSceneFileName } from './scene-file-name';
import { isOwnPath, isWebUrl, requireWebUrl } from '../../api/web-url';
import { TitleByline } from '../../ui/hub-text';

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
  // The demo week's model is a file of the page itself; every other one must be on the web.
  if (!isWebUrl(entry.glbUrl) && !isOwnPath(entry.glbUrl)) {
    return (
      <div data-testid="viewer-url-error" className="flex h-full items-center justify-center text-sm text-alert-400">
        This model's address is not an http or https address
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
        url: isOwnPath(entry.qrnUrl) ? entry.qrnUrl : requireWebUrl(entry.qrnUrl, "This model's scene address"),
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
          <TitleByline
            title={entry.title}
            author={entry.author}
            titleClassName="text-sm font-semibold text-fog-50"
            bylineClassName="text-sm text-fog-400"
          />
          {/* A long backend message wraps and scrolls inside its own column, clear of the button. */}
          {open.status === 'error' && (
            <p data-testid="viewer-open-error" className="max-h-16 min-w-0 max-w-xs shrink overflow-y-auto text-sm text-alert-400 wrap-anywhere">
              {open.message}
            </p>
          )}
          {installed.has('quarn') ? (
            <button
              type="button"
              data-testid="open-in-quarn"
              className={`${primaryButton} shrink-0 disabled:opacity-50`}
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
