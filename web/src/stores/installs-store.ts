import { useMemo } from 'react';
import { activePlatform } from '../platform/active-platform';
import { sessionStore } from './session-store';
import { useDataSource } from '../data/data-source-context';
import { useLoaded } from '../data/use-loaded';
import { detectReleasePlatform } from '../data/release-platform';
import { useStore } from './create-store';
import { InstallsStore, type InstallsState } from './installs-store-core';
import { findToolUpdates, type ToolUpdate, type UpdatableTool } from './tool-updates';

export const installsStore = new InstallsStore({
  platform: activePlatform,
  planDownload: (slug) => sessionStore.client.createToolDownload(slug, detectReleasePlatform()),
});

export function useInstalls(store: InstallsStore = installsStore): InstallsState {
  return useStore(store);
}

const noTools: readonly UpdatableTool[] = [];

export function useToolUpdates(store: InstallsStore = installsStore): ToolUpdate[] {
  const source = useDataSource();
  const { installed } = useInstalls(store);
  // Without the list the badge and the Updates page simply show nothing.
  const tools = useLoaded(source, (from) => from.getTools()) ?? noTools;

  return useMemo(() => findToolUpdates(tools, installed), [tools, installed]);
}
