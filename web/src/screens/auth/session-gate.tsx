import { useLayoutEffect, useMemo } from 'react';
import { DataSourceContext } from '../../data/data-source-context';
import type { DataSource } from '../../data/data-types';
import { demoDataSource } from '../../data/demo-data-source';
import { LiveDataSource } from '../../data/live-data-source';
import { useSession, useSessionStore } from '../../stores/app-stores';
import { useTracePaint } from '../../start-up-trace';
import { afterNextPaint, useFirstPaintDone } from '../../ui/use-first-paint';
import { LazyAppShell, preloadHub } from '../shell/lazy-app-shell';
import { AuthScreen } from './auth-screen';
import { StartupScreen } from './startup-screen';

export function SessionGate() {
  const { status, demo, user, catalog, offline, actions } = useSession();
  const store = useSessionStore();
  const source = useMemo<DataSource>(
    () => (user ? new LiveDataSource({ user, catalog }) : demoDataSource),
    [user, catalog],
  );

  // The stored-token lookup starts before the first render and may already have ended: a
  // live start still paints the start-up screen first.
  const firstPaintDone = useFirstPaintDone();
  const screen = status === 'loading' || (!demo && !firstPaintDone) ? 'start-up' : status;
  useTracePaint(screen, screen !== 'start-up');

  // The hub's scripts load once the first screen is up, so they never hold its frames: after
  // the sign-in screen's first paint, or while a stored token's session is being fetched.
  useLayoutEffect(() => {
    if (screen === 'signed-out') return afterNextPaint(preloadHub);
    if (screen === 'start-up' && firstPaintDone && store.client.token) preloadHub();
    return undefined;
  }, [screen, firstPaintDone, store]);

  if (screen === 'start-up') return <StartupScreen />;
  if (screen === 'signed-out') return <AuthScreen />;
  return (
    <DataSourceContext.Provider value={source}>
      <LazyAppShell
        fallback={<StartupScreen />}
        offline={offline}
        onSignOut={demo ? undefined : () => void actions.signOut()}
      />
    </DataSourceContext.Provider>
  );
}
