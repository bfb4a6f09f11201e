import { useMemo } from 'react';
import { DataSourceContext } from '../../data/data-source-context';
import type { DataSource } from '../../data/data-types';
import { demoDataSource } from '../../data/demo-data-source';
import { LiveDataSource } from '../../data/live-data-source';
import { useSession } from '../../stores/app-stores';
import { useTracePaint } from '../../start-up-trace';
import { useFirstPaintDone } from '../../ui/use-first-paint';
import { AppShell } from '../shell/app-shell';
import { AuthScreen } from './auth-screen';
import { StartupScreen } from './startup-screen';

export function SessionGate() {
  const { status, demo, user, catalog, offline, actions } = useSession();
  const source = useMemo<DataSource>(
    () => (user ? new LiveDataSource({ user, catalog }) : demoDataSource),
    [user, catalog],
  );

  // The stored-token lookup starts before the first render and may already have ended: a
  // live start still paints the start-up screen first.
  const firstPaintDone = useFirstPaintDone();
  const screen = status === 'loading' || (!demo && !firstPaintDone) ? 'start-up' : status;
  useTracePaint(screen, screen !== 'start-up');
  if (screen === 'start-up') return <StartupScreen />;
  if (screen === 'signed-out') return <AuthScreen />;
  return (
    <DataSourceContext.Provider value={source}>
      <AppShell offline={offline} onSignOut={demo ? undefined : () => void actions.signOut()} />
    </DataSourceContext.Provider>
  );
}
