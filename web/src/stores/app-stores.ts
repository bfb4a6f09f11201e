// The app's stores and the one way screens reach them: a single provider
// hands the set down, and each store has its hook. Tests hand in their own
// stores through the same provider.
import { createContext, createElement, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { pageApiConfig, type ApiConfig } from '../api/api-config';
import { activePlatform } from '../platform/active-platform';
import type { Platform } from '../platform/platform';
import { useDataSource } from '../data/data-source-context';
import { useLoaded } from '../data/use-loaded';
import { detectReleasePlatform } from '../data/release-platform';
import { demoDataSource } from '../data/demo-data-source';
import { demoShowcaseWeek, loadCurrentShowcaseWeek } from '../showcase/load-week';
import { useStore } from './create-store';
import { SessionStore, type SessionActions, type SessionSource, type SessionState } from './session-store';
import { InstallsStore, type InstallsState } from './installs-store';
import { ShowcaseStore, type ShowcaseState } from './showcase-store';
import { findToolUpdates, type ToolUpdate, type UpdatableTool } from './tool-updates';

export interface AppStores {
  session: SessionSource;
  installs: InstallsStore;
  showcase: ShowcaseStore;
  /** The platform the stores were built with; screens take theirs from here too. */
  platform: Platform;
}

/** The session first: the other two reach the hub through its client. */
export function createAppStores(config: ApiConfig, platform: Platform): AppStores {
  const session = new SessionStore(config, platform);
  const installs = new InstallsStore({
    platform,
    planDownload: (slug) => session.client.createToolDownload(slug, detectReleasePlatform()),
  });
  const showcase = new ShowcaseStore(
    config.live ? () => loadCurrentShowcaseWeek(session.client) : () => demoShowcaseWeek(demoDataSource),
  );
  return { session, installs, showcase, platform };
}

/** This page's hub configuration, for the platform the page runs on. */
export const apiConfig: ApiConfig = pageApiConfig(activePlatform.kind);

/** The running app's stores; only the app's root refers to them by name. */
export const appStores = createAppStores(apiConfig, activePlatform);

const StoresContext = createContext<AppStores | null>(null);

/**
 * Provides the three stores and the platform, the app's own unless a test hands in some, and
 * starts the session once.
 */
export function AppStoresProvider({
  children,
  store = appStores.session,
  installs = appStores.installs,
  showcase = appStores.showcase,
  platform = appStores.platform,
}: {
  children?: ReactNode;
  store?: SessionSource;
  installs?: InstallsStore;
  showcase?: ShowcaseStore;
  platform?: Platform;
}) {
  useEffect(() => {
    void store.start();
  }, [store]);
  const stores = useMemo<AppStores>(
    () => ({ session: store, installs, showcase, platform }),
    [store, installs, showcase, platform],
  );
  return createElement(StoresContext.Provider, { value: stores }, children);
}

function useStores(hook: string): AppStores {
  const stores = useContext(StoresContext);
  // The words are fixed: the message is matched as it stands, the provider name in it included.
  if (!stores) throw new Error(`${hook}() requires a <SessionProvider> ancestor`);
  return stores;
}

export type SessionValue = SessionState & { actions: SessionActions };

export function useSessionStore(): SessionSource {
  return useStores('useSessionStore').session;
}

/** The session's state with its actions. */
export function useSession(): SessionValue {
  const store = useStores('useSession').session;
  const state = useStore(store);
  return useMemo<SessionValue>(() => ({ ...state, actions: store.actions }), [state, store]);
}

export function useInstallsStore(): InstallsStore {
  return useStores('useInstallsStore').installs;
}

export function useInstalls(): InstallsState {
  return useStore(useStores('useInstalls').installs);
}

const noTools: readonly UpdatableTool[] = [];

export function useToolUpdates(): ToolUpdate[] {
  const source = useDataSource();
  const { installed } = useInstalls();
  // Without the list the badge and the Updates page simply show nothing.
  const tools = useLoaded(source, (from) => from.getTools()) ?? noTools;

  return useMemo(() => findToolUpdates(tools, installed), [tools, installed]);
}

/** The platform for what a screen asks of its host beyond the stores (the version, a file dialog). */
export function usePlatform(): Platform {
  return useStores('usePlatform').platform;
}

export function useShowcaseStore(): ShowcaseStore {
  return useStores('useShowcaseStore').showcase;
}

/** The current week, loaded the first time a screen asks for it. */
export function useShowcaseWeek(): ShowcaseState {
  const store = useStores('useShowcaseWeek').showcase;
  const state = useStore(store);
  useEffect(() => {
    void store.load();
  }, [store]);
  return state;
}
