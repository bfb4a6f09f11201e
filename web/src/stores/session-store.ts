import { ApiClient } from '../api/api-client';
import type { ApiConfig } from '../api/api-config';
import { ApiError, ApiNetworkError } from '../api/api-errors';
import type { CatalogTool, HubUser, SignupAnswer } from '../api/hub-types';
import type { Platform } from '../platform/platform';
import {
  clearApiToken,
  clearSessionSnapshot,
  nextTask,
  readApiToken,
  readSessionSnapshot,
  storeApiToken,
  writeSessionSnapshot,
} from './session-snapshot';
import { createStore, type ReadableStore, type Store } from './create-store';
import { tracePoint } from '../start-up-trace';

export type SessionStatus = 'loading' | 'signed-out' | 'signed-in';
export type SessionNotice = 'session-expired' | 'offline';

export interface SessionState {
  status: SessionStatus;
  demo: boolean;
  user: HubUser | null;
  catalog: CatalogTool[];
  offline: boolean;
  notice: SessionNotice | null;
}

export interface SessionActions {
  signIn(credentials: { email: string; password: string }): Promise<void>;
  signUp(details: { email: string; password: string; displayName: string }): Promise<SignupAnswer>;
  verifyEmail(token: string): Promise<void>;
  signOut(): Promise<void>;
  retry(): Promise<void>;
  refresh(): Promise<void>;
}

export const signedOutState: SessionState = Object.freeze({
  status: 'signed-out',
  demo: false,
  user: null,
  catalog: [],
  offline: false,
  notice: null,
}) as SessionState;

export function initialSessionState(live: boolean): SessionState {
  return live ? { ...signedOutState, status: 'loading' } : { ...signedOutState, status: 'signed-in', demo: true };
}

/**
 * What screens and the other stores get of the session: its state, its
 * actions, the hub client and the one-time start. How the state changes stays inside.
 */
export interface SessionSource extends ReadableStore<SessionState> {
  readonly client: ApiClient;
  readonly actions: SessionActions;
  start(): Promise<void>;
}

/** The signed-in user and the hub's catalog. */
export class SessionStore implements SessionSource {
  readonly client: ApiClient;
  readonly actions: SessionActions;
  readonly #config: ApiConfig;
  readonly #platform: Platform;
  readonly #store: Store<SessionState>;
  #started = false;
  // The token known to be the stored one. A snapshot is written only while the client holds
  // it, so the snapshot an offline start reads is always that token's user's.
  #storedToken: string | null = null;

  constructor(config: ApiConfig, platform: Platform) {
    this.#config = config;
    this.#platform = platform;
    this.#store = createStore(initialSessionState(config.live));
    this.client = new ApiClient({
      baseUrl: config.baseUrl,
      fetch: (url, init) => platform.httpFetch(url, init),
      // Not awaited: the refused request's caller gets its error while the sign-out completes.
      onUnauthorized: () => void this.#forget('session-expired'),
    });
    this.actions = {
      signIn: (credentials) => this.#signIn(credentials),
      signUp: (details) => this.client.signup(details.email, details.password, details.displayName),
      verifyEmail: async (token) => {
        await this.client.verifyEmail(token);
      },
      signOut: () => this.#forget(null),
      retry: () => this.#retry(),
      refresh: () => this.#refresh(),
    };
  }

  readonly subscribe = (listener: () => void): (() => void) => this.#store.subscribe(listener);

  readonly getState = (): SessionState => this.#store.getState();

  /** Reads the stored token and the session once; later calls do nothing. */
  start(): Promise<void> {
    if (this.#started) return Promise.resolve();
    this.#started = true;
    return this.#load();
  }

  #set(state: SessionState): void {
    this.#store.setState(state);
  }

  async #load(): Promise<void> {
    if (!this.#config.live) return;
    tracePoint('token lookup asked');
    const token = await readApiToken(this.#platform);
    tracePoint('token lookup answered');
    this.client.setToken(token);
    this.#storedToken = token;
    if (!token) {
      this.#set(signedOutState);
      return;
    }
    try {
      await this.#fetchSession();
    } catch (error) {
      await this.#recover(error);
    }
  }

  async #fetchSession(): Promise<void> {
    const [me, tools] = await Promise.all([this.client.getCurrentUser(), this.client.listTools()]);
    const user = me.user;
    const catalog = tools.tools;
    // Reading and checking a large catalog is one task, drawing the screens from it the next.
    await nextTask();
    this.#set({ status: 'signed-in', demo: false, user, catalog, offline: false, notice: null });
    // The snapshot only serves the next offline start: the screens draw the session first.
    await nextTask();
    const savedAt = new Date().toISOString();
    const stillCurrent = () =>
      this.getState().catalog === catalog && this.client.token !== null && this.client.token === this.#storedToken;
    await writeSessionSnapshot(this.#platform, { user, catalog, savedAt }, stillCurrent);
  }

  async #recover(error: unknown): Promise<void> {
    if (error instanceof ApiNetworkError) {
      const snapshot = await readSessionSnapshot(this.#platform);
      this.#set(
        snapshot
          ? { status: 'signed-in', demo: false, user: snapshot.user, catalog: snapshot.catalog, offline: true, notice: null }
          : { ...signedOutState, notice: 'offline' },
      );
      return;
    }
    // The client's unauthorized callback is already signing the user out.
    if (error instanceof ApiError && error.isUnauthorized) return;
    console.warn('[auth] startup failed', error);
    this.#set(signedOutState);
  }

  async #signIn({ email, password }: { email: string; password: string }): Promise<void> {
    const answer = await this.client.login(email, password);
    const token = answer.accessToken;
    if (typeof token !== 'string' || token === '') throw new Error('The sign-in answer carried no access token');
    // The snapshot left by an earlier session may be another user's: it goes before this
    // token is stored. Where the cache will not let it go, no token is left to start from.
    this.#storedToken = null;
    const cleared = await clearSessionSnapshot(this.#platform);
    this.client.setToken(token);
    if (!cleared) await clearApiToken(this.#platform);
    else if (await storeApiToken(this.#platform, token)) this.#storedToken = token;
    await this.#fetchSession();
  }

  async #forget(notice: SessionNotice | null): Promise<void> {
    this.client.setToken(null);
    this.#storedToken = null;
    await clearApiToken(this.#platform);
    await clearSessionSnapshot(this.#platform);
    this.#set({ ...signedOutState, notice });
  }

  async #retry(): Promise<void> {
    this.#set({ ...this.getState(), status: 'loading', notice: null });
    await this.#load();
  }

  async #refresh(): Promise<void> {
    if (!this.#config.live || this.getState().status !== 'signed-in') return;
    try {
      await this.#fetchSession();
    } catch (error) {
      if (error instanceof ApiError && error.isUnauthorized) return;
      console.warn('[auth] session refresh failed', error);
    }
  }
}
