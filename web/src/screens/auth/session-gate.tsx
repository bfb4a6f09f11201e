import { useMemo } from 'react';
import { DataSourceContext } from '../../data/data-source-context';
import type { DataSource } from '../../data/data-types';
import { demoDataSource } from '../../data/demo-data-source';
import { LiveDataSource } from '../../data/live-data-source';
import { useSession } from '../../stores/session-store';
import { AppShell } from '../shell/app-shell';
import { AuthScreen } from './auth-screen';
import { StartupScreen } from './startup-screen';

export function SessionGate() {
  const { status, demo, user, catalog, offline, actions } = useSession();
  const source = useMemo<DataSource>(
    () => (user ? new LiveDataSource({ user, catalog }) : demoDataSource),
    [user, catalog],
  );

  if (status === 'loading') return <StartupScreen />;
  if (status === 'signed-out') return <AuthScreen />;
  return (
    <DataSourceContext.Provider value={source}>
      <AppShell offline={offline} onSignOut={demo ? undefined : () => void actions.signOut()} />
    </DataSourceContext.Provider>
  );
}
