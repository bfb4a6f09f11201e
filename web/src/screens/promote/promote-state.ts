// The promote dialog's states and how each event moves between them. Each
// state carries what its screen shows; the title text the user edits outlives
// every step (choosing another scene keeps it).
import type { ShowcaseAssets } from '../../platform/platform';
import { titleFromScenePath, type PromoteProgress } from './promote-showcase';

export interface DerivedScene {
  assets: ShowcaseAssets;
  /** The thumbnail as an image source, or null when the preview failed. */
  preview: string | null;
}

export type PromoteStep =
  | { step: 'choosing' }
  | { step: 'deriving' }
  | { step: 'derive-failed'; message: string }
  | { step: 'ready'; scene: DerivedScene }
  | { step: 'uploading'; scene: DerivedScene; progress: PromoteProgress | null }
  | { step: 'upload-failed'; scene: DerivedScene; message: string }
  | { step: 'submitted'; title: string };

export type PromoteState = PromoteStep & { titleText: string };

/** The states that show the derived scene with its title field. */
export type ReviewState = Extract<PromoteState, { scene: DerivedScene }>;

export type PromoteEvent =
  | { type: 'derive-started' }
  | { type: 'derived'; path: string; scene: DerivedScene }
  | { type: 'derive-failed'; message: string }
  | { type: 'title-edited'; titleText: string }
  | { type: 'upload-started' }
  | { type: 'upload-progress'; progress: PromoteProgress }
  | { type: 'submitted'; title: string }
  | { type: 'upload-failed'; message: string };

export const initialPromoteState: PromoteState = { step: 'choosing', titleText: '' };

export function promoteReducer(state: PromoteState, event: PromoteEvent): PromoteState {
  const { titleText } = state;
  switch (event.type) {
    case 'derive-started':
      return { step: 'deriving', titleText };
    case 'derived':
      // A title typed by the user, or the default from an earlier scene, stays.
      return {
        step: 'ready',
        scene: event.scene,
        titleText: titleText === '' ? titleFromScenePath(event.path) : titleText,
      };
    case 'derive-failed':
      return { step: 'derive-failed', message: event.message, titleText };
    case 'title-edited':
      return { ...state, titleText: event.titleText };
    case 'upload-started':
      if (state.step !== 'ready' && state.step !== 'upload-failed') return state;
      return { step: 'uploading', scene: state.scene, progress: null, titleText };
    case 'upload-progress':
      if (state.step !== 'uploading') return state;
      return { ...state, progress: event.progress };
    case 'submitted':
      return { step: 'submitted', title: event.title, titleText };
    case 'upload-failed':
      if (state.step !== 'uploading') return state;
      return { step: 'upload-failed', scene: state.scene, message: event.message, titleText };
  }
}
