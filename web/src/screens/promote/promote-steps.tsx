// One component per step of the promote dialog; the dialog picks the one for its state.
import { UploadIcon } from '../../ui/icons';
import { outlinedButton, primaryButton } from '../../ui/button-styles';
import { formatBytes } from '../../showcase/format';
import { isValidShowcaseTitle, maxTitleLength, uploadKindLabel, uploadPercent, type PromoteProgress } from './promote-showcase';
import type { DerivedScene, PromoteState, ReviewState } from './promote-state';
import { announcedPercent } from '../../ui/live-region';

export function ChoosingStep({ onChoose }: { onChoose: () => void }) {
  return (
    <>
      <p className="text-sm text-fog-300">
        Choose the .qrn scene you want in the showcase. Quarn will export a 3D model and render a thumbnail from it.
      </p>
      <button type="button" data-testid="promote-choose" className={`${primaryButton} self-start`} onClick={onChoose}>
        Choose a scene
      </button>
    </>
  );
}

/** What the dialog's live region reads out for a step: its progress, failure or outcome. */
export function promoteAnnouncement(state: PromoteState): string {
  switch (state.step) {
    case 'deriving':
      return 'Asking Quarn to export the model and render a thumbnail...';
    case 'derive-failed':
    case 'upload-failed':
      return state.message;
    case 'ready':
      return 'The scene is ready to submit.';
    case 'uploading':
      return state.progress
        ? `Uploading ${uploadKindLabel(state.progress.kind)} - ${announcedPercent(uploadPercent(state.progress))}%`
        : 'Preparing upload...';
    case 'submitted':
      return `${state.title} is in the review queue.`;
    default:
      return '';
  }
}

export function DerivingStep() {
  return (
    <p data-testid="promote-deriving" className="text-sm text-fog-300">
      Asking Quarn to export the model and render a thumbnail...
    </p>
  );
}

export function DeriveFailedStep({ message, onChoose }: { message: string; onChoose: () => void }) {
  return (
    <>
      <p data-testid="promote-derive-error" className="text-sm text-alert-400">
        {message}
      </p>
      <p className="text-sm text-fog-400">
        Promoting needs a working Quarn install: the showcase publishes the scene source alongside the model, and both
        have to come out of the same export.
      </p>
      <button
        type="button"
        data-testid="promote-retry"
        className={`${outlinedButton} self-start px-3 py-1.5`}
        onClick={onChoose}
      >
        Choose another scene
      </button>
    </>
  );
}

function SceneSummary({ scene }: { scene: DerivedScene }) {
  const sizes: Array<[string, number]> = [
    ['Scene source', scene.assets.qrn.sizeBytes],
    ['3D model', scene.assets.glb.sizeBytes],
    ['Thumbnail', scene.assets.thumbnail.sizeBytes],
  ];
  return (
    <div className="flex gap-4">
      <div className="h-28 w-28 shrink-0 overflow-hidden rounded-control border border-edge bg-panel-2">
        {scene.preview && (
          <img
            data-testid="promote-thumbnail"
            src={scene.preview}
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
  );
}

function UploadProgressBar({ progress }: { progress: PromoteProgress | null }) {
  return (
    <div data-testid="promote-progress">
      <div className="h-1.5 overflow-hidden rounded-chip bg-panel-2">
        <div className="h-full bg-ember-500 transition-[width] duration-150" style={{ width: `${uploadPercent(progress)}%` }} />
      </div>
      <p className="mt-1.5 text-xs text-fog-400">
        {progress ? `Uploading ${uploadKindLabel(progress.kind)} - ${uploadPercent(progress)}%` : 'Preparing upload...'}
      </p>
    </div>
  );
}

/** `ready`, `uploading` and `upload-failed`: the derived scene, its title and the submit row. */
export function ReviewStep({
  state,
  onTitleChange,
  onSubmit,
  onChoose,
}: {
  state: ReviewState;
  onTitleChange: (title: string) => void;
  onSubmit: () => void;
  onChoose: () => void;
}) {
  const uploading = state.step === 'uploading';
  return (
    <>
      <SceneSummary scene={state.scene} />
      <label className="flex flex-col gap-1.5 text-sm text-fog-300">
        Title
        <input
          data-testid="promote-title"
          value={state.titleText}
          placeholder="Name your model"
          maxLength={maxTitleLength}
          disabled={uploading}
          onChange={(event) => onTitleChange(event.target.value)}
          className="rounded-control border border-edge bg-panel-2 px-3 py-2 text-fog-50 outline-none focus:border-ember-500 disabled:opacity-50"
        />
      </label>
      {state.step === 'uploading' && <UploadProgressBar progress={state.progress} />}
      {state.step === 'upload-failed' && (
        <p data-testid="promote-upload-error" className="text-sm text-alert-400">
          {state.message}
        </p>
      )}
      <div className="flex items-center gap-3">
        <button
          type="button"
          data-testid="promote-submit"
          disabled={uploading || !isValidShowcaseTitle(state.titleText)}
          onClick={onSubmit}
          className={`${primaryButton} disabled:cursor-not-allowed disabled:opacity-50 disabled:hover:bg-ember-500`}
        >
          <UploadIcon className="h-4 w-4" />
          {uploading ? 'Submitting...' : 'Submit for review'}
        </button>
        <button
          type="button"
          disabled={uploading}
          onClick={onChoose}
          className="text-sm text-fog-400 hover:text-fog-50 disabled:cursor-not-allowed disabled:opacity-50"
        >
          Choose a different scene
        </button>
      </div>
    </>
  );
}

export function SubmittedStep({ title, onDone }: { title: string; onDone: () => void }) {
  return (
    <div data-testid="promote-success" className="flex flex-col gap-4">
      <p className="text-sm text-fog-50">{title} is in the review queue.</p>
      <p className="text-sm text-fog-400">
        Brassmoor reviews submissions before they appear in a weekly Top 10. You can follow its status under My
        Submissions on the Showcase page.
      </p>
      <button type="button" data-testid="promote-done" className={`${primaryButton} self-start`} onClick={onDone}>
        Done
      </button>
    </div>
  );
}
