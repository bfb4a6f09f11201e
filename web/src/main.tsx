import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app';
import { appStores } from './stores/app-stores';
import './index.css';
import { tracePoint } from './start-up-trace';

tracePoint('script evaluated');

// The stored-token lookup goes out before the first render: waiting for the provider's
// effect would hold it until React has committed and painted the start-up screen.
void appStores.session.start();

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  tracePoint('first render asked');
}
