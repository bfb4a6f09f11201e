import { useReducer, type ReactNode } from 'react';
import { Modal } from '../../ui/modal';
import type { Platform, ShowcaseAssets } from '../../platform/platform';
import { usePlatform } from '../../stores/app-stores';
import { showcaseErrorMessage } from '../../api/error-messages';
import { isValidShowcaseTitle, promoteToShowcase, type PromoteClient } from './promote-showcase';
import { initialPromoteState, promoteReducer, type DerivedScene } from './promote-state';
import { LiveRegion } from '../../ui/live-region';
import {
  ChoosingStep,
  DeriveFailedStep,
  DerivingStep,
  promoteAnnouncement,
  ReviewStep,
  SubmittedStep,
} from './promote-steps';

export type PromotePlatformSlice = Pick<
  Platform,
  'pickFile' | 'deriveShowcaseAssets' | 'deriveFailureMessage' | 'fileImageSrc' | 'uploadFile'
>;

const deriveFailedText = 'Quarn could not export this scene';

export function PromoteModal({
  onClose,
  client,
  onDone,
}: {
  onClose: () => void;
  client: PromoteClient;
  onDone: () => void;
}) {
  const platform: PromotePlatformSlice = usePlatform();
  const [state, dispatch] = useReducer(promoteReducer, initialPromoteState);

  const derive = async (path: string) => {
    dispatch({ type: 'derive-started' });
    let assets: ShowcaseAssets;
    try {
      assets = await platform.deriveShowcaseAssets(path);
    } catch (failure) {
      dispatch({ type: 'derive-failed', message: platform.deriveFailureMessage(failure) ?? deriveFailedText });
      return;
    }
    let preview: string | null;
    try {
      preview = await platform.fileImageSrc(assets.thumbnail.path, 'image/png');
    } catch {
      preview = null;
    }
    dispatch({ type: 'derived', path, scene: { assets, preview } });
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

  const submit = async (scene: DerivedScene, title: string) => {
    if (!isValidShowcaseTitle(title)) return;
    dispatch({ type: 'upload-started' });
    try {
      const submission = await promoteToShowcase(platform, client, scene.assets, title.trim(), (progress) =>
        dispatch({ type: 'upload-progress', progress }),
      );
      dispatch({ type: 'submitted', title: submission.title });
    } catch (failure) {
      dispatch({ type: 'upload-failed', message: showcaseErrorMessage(failure) });
    }
  };

  let body: ReactNode;
  switch (state.step) {
    case 'choosing':
      body = <ChoosingStep onChoose={() => void choose()} />;
      break;
    case 'deriving':
      body = <DerivingStep />;
      break;
    case 'derive-failed':
      body = <DeriveFailedStep message={state.message} onChoose={() => void choose()} />;
      break;
    case 'ready':
    case 'uploading':
    case 'upload-failed':
      body = (
        <ReviewStep
          state={state}
          onTitleChange={(titleText) => dispatch({ type: 'title-edited', titleText })}
          onSubmit={() => void submit(state.scene, state.titleText)}
          onChoose={() => void choose()}
        />
      );
      break;
    case 'submitted':
      body = (
        <SubmittedStep
          title={state.title}
          onDone={() => {
            onDone();
            onClose();
          }}
        />
      );
      break;
  }

  return (
    <Modal title="Promote to Showcase" onClose={onClose} testId="promote-modal">
      <div className="flex flex-col gap-4 p-5">{body}</div>
      <LiveRegion text={promoteAnnouncement(state)} testId="promote-status" />
    </Modal>
  );
}
