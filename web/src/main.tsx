import './script-started';
import { StrictMode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { App } from './app';
import { appStores } from './stores/app-stores';
import { loadAppShell } from './screens/shell/lazy-app-shell';
import './index.css';
import { tracePoint } from './start-up-trace';

tracePoint('script evaluated');

// The stored-token lookup goes out before the first render: waiting for the provider's
// effect would hold it until React has committed and painted the start-up screen.
void appStores.session.start();

// Committed in this task: a frame that came between the script and a scheduled render would
// paint the empty page, and the first screen would wait for the frame after it.
function render(container: HTMLElement) {
  const root = createRoot(container);
  tracePoint('first render asked');
  flushSync(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
}

const container = document.getElementById('root');
if (container) {
  // A start that shows the hub at once (the demo) waits for its script, so that its first
  // paint is still the hub; a live start shows the start-up screen meanwhile.
  if (appStores.session.getState().status === 'loading') render(container);
  else
    loadAppShell().then(
      () => render(container),
      (failure: unknown) => {
        console.warn('[app] could not load the hub screens', failure);
        render(container);
      },
    );
}
