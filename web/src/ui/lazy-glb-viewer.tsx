import { lazy } from 'react';

// The viewer and the 3D library arrive in their own script, fetched the first
// time a viewer is shown.
export const LazyGlbViewer = lazy(() =>
  import('../viewer/glb-viewer').then((module) => ({ default: module.GlbViewer })),
);
