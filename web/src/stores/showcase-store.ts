import type { ShowcaseWeek } from '../showcase/manifest';
import { failureMessage } from './failure-message';
import { createStore } from './create-store';

export interface ShowcaseState {
  status: 'loading' | 'empty' | 'ready' | 'error';
  week: ShowcaseWeek | null;
  error: string | null;
}

export type LoadWeek = () => Promise<ShowcaseWeek | null>;

export class ShowcaseStore {
  readonly #store = createStore<ShowcaseState>({ status: 'loading', week: null, error: null });
  readonly #loadWeek: LoadWeek;
  #inFlight: Promise<void> | null = null;

  constructor(loadWeek: LoadWeek) {
    this.#loadWeek = loadWeek;
  }

  readonly subscribe = this.#store.subscribe;
  readonly getState = this.#store.getState;

  readonly load = (): Promise<void> => {
    if (this.#inFlight) return this.#inFlight;
    const run = this.#run().finally(() => {
      if (this.#inFlight === run) this.#inFlight = null;
    });
    this.#inFlight = run;
    return run;
  };

  readonly reload = (): Promise<void> => {
    this.#store.setState({ ...this.getState(), status: 'loading', error: null });
    return this.load();
  };

  async #run(): Promise<void> {
    try {
      const week = await this.#loadWeek();
      if (!week || week.entries.length === 0) this.#store.setState({ status: 'empty', week: null, error: null });
      else this.#store.setState({ status: 'ready', week, error: null });
    } catch (failure) {
      this.#store.setState({ status: 'error', week: this.getState().week, error: failureMessage(failure) });
    }
  }
}
