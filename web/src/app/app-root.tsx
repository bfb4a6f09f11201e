import { Suspense, useState } from 'react';
import { LazyGlbViewer } from '../ui/lazy-glb-viewer';

export function AppRoot() {
  const [viewer, setViewer] = useState(false);
  return (
    <main className="p-4">
      <h1>Brassmoor Launcher</h1>
      <button type="button" onClick={() => setViewer(true)}>
        Preview
      </button>
      {viewer && (
        <Suspense fallback={null}>
          <LazyGlbViewer url="/fixtures/showcase/model.glb" label="Sample" />
        </Suspense>
      )}
    </main>
  );
}
