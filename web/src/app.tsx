import { SessionGate } from './screens/auth/session-gate';
import { SessionProvider } from './stores/session-store';

export function App() {
  return (
    <SessionProvider>
      <SessionGate />
    </SessionProvider>
  );
}
