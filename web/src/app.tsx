import { SessionGate } from './screens/auth/session-gate';
import { SessionProvider } from './stores/app-stores';

export function App() {
  return (
    <SessionProvider>
      <SessionGate />
    </SessionProvider>
  );
}
