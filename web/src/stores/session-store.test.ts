import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen } from '@testing-library/react';
import { createElement } from 'react';
import type { HttpFetchInit, HttpResponse, Platform } from '../platform/platform';
import { ApiError } from '../api/api-errors';
import { SessionStore, initialSessionState, signedOutState, type SessionState } from './session-store';
import { AppStoresProvider, useSession } from './app-stores';
import { parseSessionSnapshot, sessionKeys, snapshotText as writeOut } from './session-snapshot';

type Route = (init: HttpFetchInit) => { status: number; body?: unknown } | 'unreachable';

const user = { id: 'u1', email: 'tamsin@example.test', displayName: 'Tamsin Orrell', role: 'CREATOR' };
const catalog = [{ slug: 'quarn', name: 'Quarn', status: 'RELEASED', latestReleases: [] }];

/** A platform whose secret and cache live in maps and whose HTTP goes to a routing table. */
function fakePlatform(routes: Record<string, Route>) {
  const secrets = new Map<string, string>();
  const cache = new Map<string, string>();
  const requests: string[] = [];
  const failing = { secretDelete: false, secretSet: false, cacheGet: false, cacheDelete: false };
  const httpFetch = async (url: string, init: HttpFetchInit = {}): Promise<HttpResponse> => {
    const key = `${init.method ?? 'GET'} ${url}`;
    requests.push(key);
    const route = routes[key];
    const answer = route ? route(init) : { status: 404, body: { error: { code: 'not_found' } } };
    if (answer === 'unreachable') throw new TypeError('Failed to fetch');
    const text = answer.body === undefined ? '' : JSON.stringify(answer.body);
    return {
      ok: answer.status < 300,
      status: answer.status,
      statusText: '',
      url,
      headers: new Headers(),
      text: async () => text,
      json: async () => JSON.parse(text),
    };
  };
  const platform = {
    kind: 'mock',
    httpFetch,
    secretGet: async (key: string) => secrets.get(key) ?? null,
    secretSet: async (key: string, value: string) => {
      if (failing.secretSet) throw 'could not store secret api-token: locked';
      secrets.set(key, value);
    },
    secretDelete: async (key: string) => {
      if (failing.secretDelete) throw 'could not delete secret api-token: locked';
      secrets.delete(key);
    },
    cacheGet: async (key: string) => {
      if (failing.cacheGet) throw new Error('disk gone');
      return cache.get(key) ?? null;
    },
    cacheSet: async (key: string, value: string) => void cache.set(key, value),
    cacheDelete: async (key: string) => {
      if (failing.cacheDelete) throw 'could not delete cache entry session-snapshot: read-only file system';
      cache.delete(key);
    },
  } as unknown as Platform;
  return { platform, secrets, cache, requests, failing };
}

const live = { live: true, baseUrl: 'http://hub.test' };
const ok = (body: unknown) => () => ({ status: 200, body });
const hubUp: Record<string, Route> = {
  'GET http://hub.test/api/auth/me': ok({ user }),
  'GET http://hub.test/api/tools': ok({ tools: catalog }),
  'POST http://hub.test/api/auth/login': (init) =>
    JSON.parse(init.body!).password === 'right-password'
      ? { status: 200, body: { accessToken: 'fresh-token' } }
      : { status: 401, body: { error: { code: 'invalid_credentials', message: 'no' } } },
};
const snapshotText = JSON.stringify({ user, catalog, savedAt: '2025-03-01T10:00:00.000Z' });

function states(store: SessionStore): SessionState[] {
  const seen: SessionState[] = [];
  store.subscribe(() => seen.push(store.getState()));
  return seen;
}

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  warn.mockRestore();
});

describe('SessionStore start-up', () => {
  it('without a token: loading, then signed out, and no hub request', async () => {
    const fake = fakePlatform(hubUp);
    const store = new SessionStore(live, fake.platform);
    expect(store.getState()).toEqual(initialSessionState(true));
    expect(store.getState().status).toBe('loading');
    await store.start();
    expect(store.getState()).toEqual(signedOutState);
    expect(fake.requests).toEqual([]);
  });

  it('with a token: signed in with user and catalog, snapshot written', async () => {
    const fake = fakePlatform(hubUp);
    fake.secrets.set(sessionKeys.apiToken, 'stored-token');
    const store = new SessionStore(live, fake.platform);
    await store.start();
    expect(store.getState()).toEqual({ status: 'signed-in', demo: false, user, catalog, offline: false, notice: null });
    const snapshot = parseSessionSnapshot(fake.cache.get(sessionKeys.sessionSnapshot) ?? null);
    expect(snapshot).toMatchObject({ user, catalog });
    expect(snapshot!.savedAt).toMatch(/\.\d{3}Z$/);
    expect(store.client.token).toBe('stored-token');
  });

  it('starts once however often start is called', async () => {
    const fake = fakePlatform(hubUp);
    fake.secrets.set(sessionKeys.apiToken, 't');
    const store = new SessionStore(live, fake.platform);
    await Promise.all([store.start(), store.start()]);
    await store.start();
    expect(fake.requests.filter((r) => r.endsWith('/api/auth/me'))).toHaveLength(1);
  });

  const down: Record<string, Route> = {
    'GET http://hub.test/api/auth/me': () => 'unreachable',
    'GET http://hub.test/api/tools': () => 'unreachable',
  };

  it.each<[string, string | null, Partial<SessionState>]>([
    ['valid snapshot: signed in offline', snapshotText, { status: 'signed-in', offline: true, user, catalog, notice: null }],
    ['no snapshot: signed out with the offline notice', null, { ...signedOutState, notice: 'offline' }],
    [
      'snapshot without savedAt',
      JSON.stringify({ user, catalog }),
      { ...signedOutState, notice: 'offline' },
    ],
    [
      'snapshot whose user lacks a display name',
      JSON.stringify({ user: { id: 'u', email: 'e' }, catalog, savedAt: 'x' }),
      { ...signedOutState, notice: 'offline' },
    ],
    [
      'snapshot whose catalog is not a list',
      JSON.stringify({ user, catalog: 'nope', savedAt: 'x' }),
      { status: 'signed-in', offline: true, user, catalog: [] },
    ],
  ])('hub unreachable, %s', async (_name, snapshot, expected) => {
    const fake = fakePlatform(down);
    fake.secrets.set(sessionKeys.apiToken, 't');
    if (snapshot) fake.cache.set(sessionKeys.sessionSnapshot, snapshot);
    const store = new SessionStore(live, fake.platform);
    await store.start();
    expect(store.getState()).toMatchObject(expected);
  });

  it('a rejected token signs out with the expiry notice and forgets token and snapshot', async () => {
    const fake = fakePlatform({
      ...hubUp,
      'GET http://hub.test/api/auth/me': () => ({ status: 401, body: { error: { code: 'unauthorized', message: 'expired' } } }),
    });
    fake.secrets.set(sessionKeys.apiToken, 'old');
    fake.cache.set(sessionKeys.sessionSnapshot, snapshotText);
    const store = new SessionStore(live, fake.platform);
    await store.start();
    await vi.waitFor(() => expect(store.getState().status).toBe('signed-out'));
    expect(store.getState()).toEqual({ ...signedOutState, notice: 'session-expired' });
    expect(fake.secrets.has(sessionKeys.apiToken)).toBe(false);
    expect(fake.cache.has(sessionKeys.sessionSnapshot)).toBe(false);
    expect(store.client.token).toBeNull();
  });

  it('any other failure signs out without notice, logs, and keeps the token', async () => {
    const fake = fakePlatform({ ...hubUp, 'GET http://hub.test/api/auth/me': () => ({ status: 500 }) });
    fake.secrets.set(sessionKeys.apiToken, 'kept');
    const store = new SessionStore(live, fake.platform);
    await store.start();
    expect(store.getState()).toEqual(signedOutState);
    expect(warn).toHaveBeenCalledWith('[auth] startup failed', expect.any(ApiError));
    expect(fake.secrets.get(sessionKeys.apiToken)).toBe('kept');
  });

  it('a failing snapshot read logs and counts as no snapshot', async () => {
    const fake = fakePlatform(down);
    fake.secrets.set(sessionKeys.apiToken, 't');
    fake.failing.cacheGet = true;
    const store = new SessionStore(live, fake.platform);
    await store.start();
    expect(store.getState().notice).toBe('offline');
    expect(warn).toHaveBeenCalledWith('[auth] could not read the session snapshot', expect.any(Error));
  });

  it('not live: the demo state stays and start does nothing', async () => {
    const fake = fakePlatform(hubUp);
    const store = new SessionStore({ live: false, baseUrl: '' }, fake.platform);
    await store.start();
    expect(store.getState()).toEqual({ ...signedOutState, status: 'signed-in', demo: true });
    expect(fake.requests).toEqual([]);
  });
});

describe('SessionStore actions', () => {
  it('signIn stores the token and signs in; a wrong password changes nothing', async () => {
    const fake = fakePlatform(hubUp);
    const store = new SessionStore(live, fake.platform);
    await store.start();
    const seen = states(store);

    const error = await store.actions.signIn({ email: 'e', password: 'wrong' }).catch((e: unknown) => e);
    expect(error).toMatchObject({ code: 'invalid_credentials' });
    expect(seen).toEqual([]);
    expect(fake.secrets.size).toBe(0);

    await store.actions.signIn({ email: 'e', password: 'right-password' });
    expect(store.getState()).toMatchObject({ status: 'signed-in', user, offline: false });
    expect(fake.secrets.get(sessionKeys.apiToken)).toBe('fresh-token');
  });

  it('a sign-in whose catalog fails leaves the new token stored', async () => {
    const fake = fakePlatform({ ...hubUp, 'GET http://hub.test/api/tools': () => ({ status: 500 }) });
    const store = new SessionStore(live, fake.platform);
    await store.start();
    await expect(store.actions.signIn({ email: 'e', password: 'right-password' })).rejects.toBeInstanceOf(ApiError);
    expect(store.getState().status).toBe('signed-out');
    expect(fake.secrets.get(sessionKeys.apiToken)).toBe('fresh-token');
  });

  it('signOut forgets even when the credential store refuses, with a warning', async () => {
    const fake = fakePlatform(hubUp);
    fake.secrets.set(sessionKeys.apiToken, 't');
    const store = new SessionStore(live, fake.platform);
    await store.start();
    fake.failing.secretDelete = true;
    await store.actions.signOut();
    expect(store.getState()).toEqual(signedOutState);
    expect(warn).toHaveBeenCalledWith('[auth] could not clear the stored token', 'could not delete secret api-token: locked');
    expect(fake.cache.has(sessionKeys.sessionSnapshot)).toBe(false);
  });

  it('retry from the offline notice goes through loading to signed in', async () => {
    let up = false;
    const fake = fakePlatform({
      'GET http://hub.test/api/auth/me': () => (up ? { status: 200, body: { user } } : 'unreachable'),
      'GET http://hub.test/api/tools': () => (up ? { status: 200, body: { tools: catalog } } : 'unreachable'),
    });
    fake.secrets.set(sessionKeys.apiToken, 't');
    const store = new SessionStore(live, fake.platform);
    await store.start();
    expect(store.getState().notice).toBe('offline');
    up = true;
    const seen = states(store);
    await store.actions.retry();
    expect(seen.map((s) => [s.status, s.notice])).toEqual([
      ['loading', null],
      ['signed-in', null],
    ]);
    expect(store.getState().offline).toBe(false);
  });

  it('refresh updates a live signed-in session, logs other failures and ignores unauthorized', async () => {
    let meStatus = 200;
    const fake = fakePlatform({
      ...hubUp,
      'GET http://hub.test/api/auth/me': () =>
        meStatus === 200
          ? { status: 200, body: { user: { ...user, displayName: 'Renamed' } } }
          : { status: meStatus, body: { error: { code: meStatus === 401 ? 'unauthorized' : 'x' } } },
    });
    fake.secrets.set(sessionKeys.apiToken, 't');
    const store = new SessionStore(live, fake.platform);
    await store.start();
    await store.actions.refresh();
    expect(store.getState().user?.displayName).toBe('Renamed');
    meStatus = 500;
    await store.actions.refresh();
    expect(warn).toHaveBeenCalledWith('[auth] session refresh failed', expect.any(ApiError));
    expect(store.getState().status).toBe('signed-in');
    meStatus = 401;
    await store.actions.refresh();
    expect(warn).not.toHaveBeenCalledWith('[auth] session refresh failed', expect.objectContaining({ code: 'unauthorized' }));
    await vi.waitFor(() => expect(store.getState().notice).toBe('session-expired'));
  });

  it('signUp and verifyEmail hand the answers back and leave the state alone', async () => {
    const fake = fakePlatform({
      'POST http://hub.test/api/auth/signup': () => ({ status: 201, body: { emailVerification: { required: true, token: 'c' } } }),
      'POST http://hub.test/api/auth/verify-email': () => ({ status: 200, body: { verified: true } }),
    });
    const store = new SessionStore(live, fake.platform);
    await store.start();
    const seen = states(store);
    await expect(store.actions.signUp({ email: 'e', password: 'p', displayName: 'd' })).resolves.toEqual({
      emailVerification: { required: true, token: 'c' },
    });
    await expect(store.actions.verifyEmail('c')).resolves.toBeUndefined();
    expect(seen).toEqual([]);
  });
});

describe('whose snapshot an offline start shows', () => {
  const ada = { id: 'u-ada', email: 'ada@example.test', displayName: 'Ada Quist', role: 'CREATOR' };
  const bram = { id: 'u-bram', email: 'bram@example.test', displayName: 'Bram Hollis', role: 'CREATOR' };
  const owners: Record<string, typeof ada> = { 'token-ada': ada, 'token-bram': bram };
  const password = 'right-password';

  type Failure = { status: number } | 'unreachable' | null;
  const hub = { session: null as Failure, verification: false };
  const byToken = (init: HttpFetchInit) => owners[(init.headers?.authorization ?? '').replace('Bearer ', '')];
  const sessionRoute =
    (answer: (who: typeof ada) => unknown): Route =>
    (init) => {
      if (hub.session) return hub.session;
      const who = byToken(init);
      return who ? { status: 200, body: answer(who) } : { status: 401, body: { error: { code: 'unauthorized', message: 'no' } } };
    };
  const routes: Record<string, Route> = {
    'GET http://hub.test/api/auth/me': sessionRoute((who) => ({ user: who })),
    'GET http://hub.test/api/tools': sessionRoute((who) => ({ tools: [{ ...catalog[0], name: `Quarn for ${who.displayName}` }] })),
    'POST http://hub.test/api/auth/login': (init) => {
      const { email, password: given } = JSON.parse(init.body!) as { email: string; password: string };
      const token = Object.keys(owners).find((key) => owners[key].email === email);
      return token && given === password
        ? { status: 200, body: { accessToken: token } }
        : { status: 401, body: { error: { code: 'invalid_credentials', message: 'no' } } };
    },
    'POST http://hub.test/api/auth/signup': () => ({
      status: 201,
      body: { emailVerification: hub.verification ? { required: true, token: 'code-bram' } : { required: false } },
    }),
    'POST http://hub.test/api/auth/verify-email': () => ({ status: 200, body: { verified: true } }),
  };

  // What Bram does on the sign-in screen, as the screen runs it.
  type Attempt = (store: SessionStore) => Promise<unknown>;
  const signIn: Attempt = (store) => store.actions.signIn({ email: bram.email, password });
  const wrongPassword: Attempt = (store) => store.actions.signIn({ email: bram.email, password: 'wrong' });
  const signUp =
    (verification: boolean): Attempt =>
    async (store) => {
      hub.verification = verification;
      const answer = await store.actions.signUp({ email: bram.email, password, displayName: bram.displayName });
      if (answer.emailVerification?.required) await store.actions.verifyEmail(answer.emailVerification.token ?? '');
      await signIn(store);
    };

  const unavailable = { status: 503 } as const;
  type Platform = ReturnType<typeof fakePlatform>;
  const refuseTokenStore = (fake: Platform) => void (fake.failing.secretSet = true);
  const refuseSnapshotDelete = (fake: Platform) => void (fake.failing.cacheDelete = true);
  // Each row: Ada's snapshot, a start that meets a 503, Bram's attempt with the session
  // answers as given, then a start with the hub unreachable, and whom that start may show.
  it.each<[string, Attempt, Failure, 'bram' | 'ada' | null, ((fake: Platform) => void)?]>([
    ['sign-in, the session fetch answers 503', signIn, unavailable, null],
    ['sign-in, the session fetch never arrives', signIn, 'unreachable', null],
    ['sign-up needing no verification, the session fetch answers 503', signUp(false), unavailable, null],
    ['sign-up with a code, verification, the session fetch answers 503', signUp(true), unavailable, null],
    ['sign-in with the whole hub back', signIn, null, 'bram'],
    ['sign-up with a code and the whole hub back', signUp(true), null, 'bram'],
    ['sign-in whose token the credential store refuses, the whole hub back', signIn, null, null, refuseTokenStore],
    ['sign-in while the cache keeps the snapshot, the session fetch answers 503', signIn, unavailable, null, refuseSnapshotDelete],
    ['sign-in while the cache keeps the snapshot, the whole hub back', signIn, null, null, refuseSnapshotDelete],
    // A refused sign-in stores nothing: the stored token is still Ada's, and so is the snapshot.
    ['a wrong password', wrongPassword, null, 'ada'],
  ])('%s', async (_name, attempt, sessionAnswer, shows, platformFault) => {
    const fake = fakePlatform(routes);
    hub.session = null;
    fake.secrets.set(sessionKeys.apiToken, 'token-ada');
    await new SessionStore(live, fake.platform).start();
    expect(parseSessionSnapshot(fake.cache.get(sessionKeys.sessionSnapshot))?.user).toEqual(ada);

    hub.session = unavailable;
    const screen = new SessionStore(live, fake.platform);
    await screen.start();
    expect(screen.getState()).toEqual(signedOutState);
    hub.session = sessionAnswer;
    platformFault?.(fake);
    await attempt(screen).catch(() => {});
    fake.failing.secretSet = fake.failing.cacheDelete = false;

    hub.session = 'unreachable';
    const offline = new SessionStore(live, fake.platform);
    await offline.start();
    const shown = offline.getState().user;
    expect(shown?.id ?? null).toBe(shows && owners[`token-${shows}`].id);
    if (shown) {
      // Whoever is shown is the one whose token every hub request now carries.
      expect(owners[offline.client.token!]).toEqual(shown);
      expect(offline.getState().catalog[0].name).toBe(`Quarn for ${shown.displayName}`);
      expect(offline.getState().offline).toBe(true);
    }
  });
});

describe('parseSessionSnapshot', () => {
  it.each<[string, string | null, boolean]>([
    ['null', null, false],
    ['empty text', '', false],
    ['not JSON', '{', false],
    ['JSON null', 'null', false],
    ['a list', '[]', false],
    ['user not an object', JSON.stringify({ user: 'u', savedAt: 's' }), false],
    ['user id not text', JSON.stringify({ user: { ...user, id: 7 }, savedAt: 's' }), false],
    ['savedAt missing', JSON.stringify({ user }), false],
    ['complete', snapshotText, true],
  ])('%s', (_name, text, valid) => {
    expect(parseSessionSnapshot(text) !== null).toBe(valid);
  });

  it('keeps extra user fields and defaults a missing catalog to empty', () => {
    const parsed = parseSessionSnapshot(JSON.stringify({ user: { ...user, emailVerified: true }, savedAt: 's' }));
    expect(parsed).toEqual({ user: { ...user, emailVerified: true }, catalog: [], savedAt: 's' });
  });

  it('drops a stored catalog that the hub client would not have accepted', () => {
    const catalog = [{ slug: 'quarn', name: { en: 'Quarn' } }];
    expect(parseSessionSnapshot(JSON.stringify({ user, catalog, savedAt: 's' }))?.catalog).toEqual([]);
    expect(parseSessionSnapshot(JSON.stringify({ user, catalog: [{ slug: 'quarn', name: null }], savedAt: 's' }))?.catalog).toHaveLength(1);
  });
});

describe('the snapshot of a large catalog', () => {
  const many = Array.from({ length: 4501 }, (_, i) => ({ slug: `tool-${i}`, name: `Tool "${i}" \u202e`, status: 'RELEASED', latestReleases: [] }));

  it('is written out in slices to the same text as at once', async () => {
    const snapshot = { user, catalog: many, savedAt: '2025-03-01T10:00:00.000Z' };
    await expect(writeOut(snapshot)).resolves.toBe(JSON.stringify(snapshot));
  });

  it('is not stored when the user signs out while it is written out', async () => {
    const fake = fakePlatform({ ...hubUp, 'GET http://hub.test/api/tools': ok({ tools: many }) });
    fake.secrets.set(sessionKeys.apiToken, 'stored-token');
    const store = new SessionStore(live, fake.platform);
    let signedOut: Promise<void> | undefined;
    store.subscribe(() => {
      if (store.getState().status === 'signed-in') signedOut ??= store.actions.signOut();
    });
    await store.start();
    await signedOut;
    expect(fake.cache.has(sessionKeys.sessionSnapshot)).toBe(false);
    expect(store.getState()).toEqual(signedOutState);
  });
});

describe('AppStoresProvider and useSession', () => {
  function Status() {
    const session = useSession();
    return createElement('p', null, session.status);
  }

  it('starts the store once across two providers mounting in turn', async () => {
    const fake = fakePlatform(hubUp);
    const store = new SessionStore(live, fake.platform);
    // Every start-up reads the stored token first, once.
    const start = vi.spyOn(fake.platform, 'secretGet');
    const first = render(createElement(AppStoresProvider, { store }, createElement(Status)));
    await screen.findByText('signed-out');
    first.unmount();
    render(createElement(AppStoresProvider, { store }, createElement(Status)));
    await act(async () => {});
    expect(start).toHaveBeenCalledTimes(1);
  });

  it('useSession outside a provider throws', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(createElement(Status))).toThrow('useSession() requires a <SessionProvider> ancestor');
    error.mockRestore();
  });
});
