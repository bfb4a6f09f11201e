import { useEffect, useMemo, useState } from 'react';
import { activePlatform } from '../platform/active-platform';
import { sessionStore } from './session-store';
import { useDataSource } from '../data/data-source-context';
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

export function useToolUpdates(store: InstallsStore = installsStore): ToolUpdate[] {
  const source = useDataSource();
  const { installed } = useInstalls(store);
  const [tools, setTools] = useState<readonly UpdatableTool[]>([]);

  useEffect(() => {
    let current = true;
    setTools([]);
    source.getTools().then(
      (list) => {
        if (current) setTools(list);
      },
      () => {
        // The badge and the Updates page simply show nothing.
      },
    );
    return () => {
      current = false;
    };
  }, [source]);

  return useMemo(() => findToolUpdates(tools, installed), [tools, installed]);
}
