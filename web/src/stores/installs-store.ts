import { useSyncExternalStore } from 'react';
import type { ToolUpdate } from './tool-updates';

export interface InstalledTool {
  slug: string;
  version: string;
  entry: string;
  installedAt: string;
}

export interface InstallProgress {
  phase: 'downloading' | 'extracting';
  receivedBytes: number;
  totalBytes: number | null;
}

export type InstallJob =
  | { status: 'installing'; progress: InstallProgress | null }
  | { status: 'error'; message: string };

export interface InstallsState {
  installed: ReadonlyMap<string, InstalledTool>;
  jobs: ReadonlyMap<string, InstallJob>;
}

type Listener = () => void;

// Placeholder until the platform bridge lands; replaced by the real store.
class PlaceholderInstallsStore {
  private state: InstallsState = { installed: new Map(), jobs: new Map() };
  private listeners = new Set<Listener>();
  subscribe = (listener: Listener) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getState = () => this.state;
  refresh = async () => {};
  install = async (_slug: string) => {};
  launch = async (_slug: string) => {};
}

export const installsStore = new PlaceholderInstallsStore();

export function useInstalls(): InstallsState {
  return useSyncExternalStore(installsStore.subscribe, installsStore.getState);
}

export function useToolUpdates(): ToolUpdate[] {
  return [];
}
