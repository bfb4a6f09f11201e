import { useEffect, useSyncExternalStore } from 'react';
import type { ShowcaseWeek } from '../showcase/manifest';
import { demoShowcaseWeek, loadCurrentShowcaseWeek } from '../showcase/load-week';
import { apiConfig } from '../api/api-config';
import { demoDataSource } from '../data/demo-data-source';
import { sessionStore } from './session-store';
import { failureMessage } from './failure-message';

export interface ShowcaseState {
  status: 'loading' | 'empty' | 'ready' | 'error';
  week: ShowcaseWeek | null;
  error: string | null;
}

export type LoadWeek = () => Promise<ShowcaseWeek | null>;

type Listener = () => void;

export class ShowcaseStore {
  private state: ShowcaseState = { status: 'loading', week: null, error: null };
  private readonly listeners = new Set<Listener>();
  private inFlight: Promise<void> | null = null;

  constructor(private readonly loadWeek: LoadWeek) {}

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): ShowcaseState => this.state;

  private set(next: ShowcaseState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  load = (): Promise<void> => {
    if (this.inFlight) return this.inFlight;
    const run = this.run().finally(() => {
      if (this.inFlight === run) this.inFlight = null;
    });
    this.inFlight = run;
    return run;
  };

  reload = (): Promise<void> => {
    this.set({ ...this.state, status: 'loading', error: null });
    return this.load();
  };

  private async run(): Promise<void> {
    try {
      const week = await this.loadWeek();
      if (!week || week.entries.length === 0) this.set({ status: 'empty', week: null, error: null });
      else this.set({ status: 'ready', week, error: null });
    } catch (failure) {
      this.set({ status: 'error', week: this.state.week, error: failureMessage(failure) });
    }
  }
}

export const showcaseStore = new ShowcaseStore(
  apiConfig.live ? () => loadCurrentShowcaseWeek(sessionStore.client) : () => demoShowcaseWeek(demoDataSource),
);

export function useShowcaseWeek(store: ShowcaseStore = showcaseStore): ShowcaseState {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => {
    void store.load();
  }, [store]);
  return state;
}
