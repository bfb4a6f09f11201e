import { SessionGate } from './screens/auth/session-gate';
import { AppStoresProvider } from './stores/app-stores';

export function App() {
  return (
    <AppStoresProvider>
      <SessionGate />
    </AppStoresProvider>
  );
}
