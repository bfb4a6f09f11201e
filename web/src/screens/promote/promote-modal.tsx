import { useRef, useState } from 'react';
import { Modal } from '../../ui/modal';
import { UploadIcon } from '../../ui/icons';
import { activePlatform } from '../../platform/active-platform';
import type { Platform, ShowcaseAssets } from '../../platform/platform';
import { showcaseErrorMessage } from '../../api/error-messages';
import { sessionStore } from '../../stores/session-store';
import { showcaseStore } from '../../stores/showcase-store';
import { formatBytes } from '../../showcase/format';
import { outlinedButton, primaryButton } from '../../ui/button-styles';
import {
  isValidShowcaseTitle,
  maxTitleLength,
  promoteToShowcase,
  titleFromScenePath,
  uploadKindLabel,
  uploadPercent,
  type PromoteClient,
  type PromoteProgress,
} from './promote-showcase';

type PromoteState =
  | { step: 'choosing' }
  | { step: 'deriving' }
  | { step: 'derive-failed'; message: string }
  | { step: 'ready' }
  | { step: 'uploading'; progress: PromoteProgress | null }
  | { step: 'upload-failed'; message: string }
  | { step: 'submitted'; title: string };

export type PromotePlatformSlice = Pick<Platform, 'pickFile' | 'deriveShowcaseAssets' | 'fileImageSrc' | 'uploadFile'>;

export function PromoteModal({
  onClose,
  platform = activePlatform,
  client = sessionStore.client,
  onDone = () => void showcaseStore.reload(),
}: {
  onClose: () => void;
  platform?: PromotePlatformSlice;
  client?: PromoteClient;
  onDone?: () => void;
}) {
  const [state, setState] = useState<PromoteState>({ step: 'choosing' });
  const [assets, setAssets] = useState<ShowcaseAssets | null>(null);
  const [preview, setPreview] = useState<string | null>(null);
  const [title, setTitle] = useState('');
  // Read inside async steps, where the rendered value may be stale.
  const titleRef = useRef(title);
  titleRef.current = title;

  const derive = async (path: string) => {
    setState({ step: 'deriving' });
    let derived: ShowcaseAssets;
    try {
      derived = await platform.deriveShowcaseAssets(path);
    } catch (failure) {
      // The desktop's own text is not shown; the mock's error objects are.
      setState({
        step: 'derive-failed',
        message: failure instanceof Error ? failure.message : 'Quarn could not export this scene',
      });
      return;
    }
    setAssets(derived);
    if (titleRef.current === '') setTitle(titleFromScenePath(path));
    let source: string | null = null;
    try {
      source = await platform.fileImageSrc(derived.thumbnail.path, 'image/png');
    } catch {
      source = null;
    }
    setPreview(source);
    setState({ step: 'ready' });
  };

  const choose = async () => {
    let path: string | null;
    try {
      path = await platform.pickFile({ extensions: ['qrn'], title: 'Choose a Quarn scene to promote' });
    } catch {
      return;
    }
    if (path) await derive(path);
  };

  const submit = async () => {
    if (!assets || !isValidShowcaseTitle(title)) return;
    setState({ step: 'uploading', progress: null });
    try {
      const submission = await promoteToShowcase(platform, client, assets, title.trim(), (progress) =>
        setState({ step: 'uploading', progress }),
      );
      setState({ step: 'submitted', title: submission.title });
    } catch (failure) {
      setState({ step: 'upload-failed', message: showcaseErrorMessage(failure) });
    }
  };

  let body;
  if (state.step === 'choosing') {
    body = (
      <>
        <p className="text-sm text-fog-300">
          Choose the .qrn scene you want in the showcase. Quarn will export a 3D model and render a thumbnail from it.
        </p>
        <button type="button" data-testid="promote-choose" className={`${primaryButton} self-start`} onClick={() => void choose()}>
          Choose a scene
        </button>
      </>
    );
  } else if (state.step === 'deriving') {
    body = (
      <p data-testid="promote-deriving" className="text-sm text-fog-300">
        Asking Quarn to export the model and render a thumbnail...
      </p>
    );
  } else if (state.step === 'derive-failed') {
    body = (
      <>
        <p data-testid="promote-derive-error" className="text-sm text-alert-400">
          {state.message}
        </p>
        <p className="text-sm text-fog-400">
          Promoting needs a working Quarn install: the showcase publishes the scene source alongside the model, and both
          have to come out of the same export.
        </p>
        <button
          type="button"
          data-testid="promote-retry"
          className={`${outlinedButton} self-start px-3 py-1.5`}
          onClick={() => void choose()}
        >
          Choose another scene
        </button>
      </>
    );
  } else if (state.step === 'submitted') {
    body = (
      <div data-testid="promote-success" className="flex flex-col gap-4">
        <p className="text-sm text-fog-50">{state.title} is in the review queue.</p>
        <p className="text-sm text-fog-400">
          Brassmoor reviews submissions before they appear in a weekly Top 10. You can follow its status under My
          Submissions on the Showcase page.
        </p>
        <button
          type="button"
          data-testid="promote-done"
          className={`${primaryButton} self-start`}
          onClick={() => {
            onDone();
            onClose();
          }}
        >
          Done
        </button>
      </div>
    );
  } else if (assets) {
    const uploading = state.step === 'uploading';
    const sizes: Array<[string, number]> = [
      ['Scene source', assets.qrn.sizeBytes],
      ['3D model', assets.glb.sizeBytes],
      ['Thumbnail', assets.thumbnail.sizeBytes],
    ];
    body = (
      <>
        <div className="flex gap-4">
          <div className="h-28 w-28 shrink-0 overflow-hidden rounded-control border border-edge bg-panel-2">
            {preview && (
              <img
                data-testid="promote-thumbnail"
                src={preview}
                alt="Thumbnail rendered by Quarn"
                className="h-full w-full object-cover"
              />
            )}
          </div>
          <div className="min-w-0 flex-1">
            <dl className="flex flex-col gap-1 text-sm">
              {sizes.map(([label, size]) => (
                <div key={label} className="flex justify-between gap-3">
                  <dt className="text-fog-400">{label}</dt>
                  <dd className="text-fog-300">{formatBytes(size)}</dd>
                </div>
              ))}
            </dl>
            <p className="mt-2 text-xs text-fog-500">Your .qrn is published with the model so others can remix it.</p>
          </div>
        </div>
        <label className="flex flex-col gap-1.5 text-sm text-fog-300">
          Title
          <input
            data-testid="promote-title"
            value={title}
            placeholder="Name your model"
            maxLength={maxTitleLength}
            disabled={uploading}
            onChange={(event) => setTitle(event.target.value)}
            className="rounded-control border border-edge bg-panel-2 px-3 py-2 text-fog-50 outline-none focus:border-ember-500 disabled:opacity-50"
          />
        </label>
        {uploading && (
          <div data-testid="promote-progress">
            <div className="h-1.5 overflow-hidden rounded-chip bg-panel-2">
              <div
                className="h-full bg-ember-500 transition-[width] duration-150"
                style={{ width: `${uploadPercent(state.progress)}%` }}
              />
            </div>
            <p className="mt-1.5 text-xs text-fog-400">
              {state.progress
                ? `Uploading ${uploadKindLabel(state.progress.kind)} - ${uploadPercent(state.progress)}%`
                : 'Preparing upload...'}
            </p>
          </div>
        )}
        {state.step === 'upload-failed' && (
          <p data-testid="promote-upload-error" className="text-sm text-alert-400">
            {state.message}
          </p>
        )}
        <div className="flex items-center gap-3">
          <button
            type="button"
            data-testid="promote-submit"
            disabled={uploading || !isValidShowcaseTitle(title)}
            onClick={() => void submit()}
            className={`${primaryButton} disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-ember-500`}
          >
            <UploadIcon className="h-4 w-4" />
            {uploading ? 'Submitting...' : 'Submit for review'}
          </button>
          <button
            type="button"
            disabled={uploading}
            onClick={() => void choose()}
            className="text-sm text-fog-400 hover:text-fog-50 disabled:cursor-not-allowed disabled:opacity-50"
          >
            Choose a different scene
          </button>
        </div>
      </>
    );
  }

  return (
    <Modal title="Promote to Showcase" onClose={onClose} testId="promote-modal">
      <div className="flex flex-col gap-4 p-5">{body}</div>
    </Modal>
  );
}
