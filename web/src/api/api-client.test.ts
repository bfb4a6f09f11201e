import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiClient, type FetchLike } from './api-client';
import { ApiError, ApiNetworkError } from './api-errors';
import type { HttpFetchInit, HttpResponse } from '../platform/platform';

interface Sent {
  url: string;
  init: HttpFetchInit;
}

function respond(status: number, body: string): HttpResponse {
  return {
    ok: status >= 200 && status <= 299,
    status,
    statusText: '',
    url: '',
    headers: new Headers(),
    text: async () => body,
    json: async () => JSON.parse(body),
  };
}

/** A fetch that records each call and answers from the given function. */
// One answer that every endpoint can read, for tests about what is sent.
const readableByAll = JSON.stringify({
  accessToken: 't',
  user: { id: 'u1', email: 'a@b.test', displayName: 'Ada', role: 'CREATOR' },
  tools: [],
  version: '1.0.0',
  url: 'https://hub.test/b.zip',
  sha256: 'ab',
  uploadId: 'up-1',
  targets: [],
  submission: { id: 's1', title: 'T', createdAt: '2026-08-10T00:00:00Z', status: 'PENDING' },
  submissions: [],
});

function fakeFetch(answer: (sent: Sent) => HttpResponse | Promise<HttpResponse> = () => respond(200, readableByAll)) {
  const calls: Sent[] = [];
  const fetch: FetchLike = async (url, init) => {
    calls.push({ url, init });
    return answer({ url, init });
  };
  return { fetch, calls };
}

const errorBody = (code: string, message = '') => JSON.stringify({ error: { code, message } });

afterEach(() => {
  vi.useRealTimers();
});

describe('ApiClient.request', () => {
  it.each([
    ['no slash', 'http://hub.test', 'http://hub.test/api/tools'],
    ['one trailing slash dropped', 'http://hub.test/', 'http://hub.test/api/tools'],
    ['two trailing slashes keep one', 'http://hub.test//', 'http://hub.test//api/tools'],
    ['empty base goes to the page origin', '', '/api/tools'],
  ])('builds the address: %s', async (_case, baseUrl, expected) => {
    const { fetch, calls } = fakeFetch(() => respond(200, '{"tools":[]}'));
    await new ApiClient({ baseUrl, fetch, token: 't' }).listTools();
    expect(calls[0].url).toBe(expected);
  });

  it('sends accept always, content-type with a body, and the bearer token only on auth requests', async () => {
    const { fetch, calls } = fakeFetch();
    const client = new ApiClient({ baseUrl: '', fetch, token: 'secret-token' });
    await client.login('a@b.test', 'pw');
    await client.getCurrentUser();
    expect(calls[0].init.method).toBe('POST');
    expect(calls[0].init.headers).toEqual({ accept: 'application/json', 'content-type': 'application/json' });
    expect(JSON.parse(calls[0].init.body!)).toEqual({ clientName: 'brass-moor-hub', email: 'a@b.test', password: 'pw' });
    expect(calls[1].init.headers).toEqual({ accept: 'application/json', authorization: 'Bearer secret-token' });
    expect(calls[1].init.body).toBeUndefined();
  });

  it('fails an auth request without a token before sending and without telling the owner', async () => {
    const onUnauthorized = vi.fn();
    const { fetch, calls } = fakeFetch();
    const client = new ApiClient({ baseUrl: '', fetch, onUnauthorized });
    const error = await client.getCurrentUser().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ code: 'unauthorized', status: 401, message: 'No stored credentials for this request' });
    expect(calls).toHaveLength(0);
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it.each([
    ['listed code, empty message', 500, errorBody('email_taken'), 'email_taken', 'The API responded with status 500'],
    ['HTML body', 403, '<html><body>Forbidden</body></html>', 'unknown_error', 'The API responded with status 403'],
    ['unlisted code keeps its message', 409, errorBody('teapot', 'Short and stout'), 'unknown_error', 'Short and stout'],
    ['listed code and message', 400, errorBody('invalid_request', 'title too long'), 'invalid_request', 'title too long'],
    ['401 without the code is not unauthorized', 401, '{}', 'unknown_error', 'The API responded with status 401'],
  ])('reads a refusal: %s', async (_case, status, body, code, message) => {
    const onUnauthorized = vi.fn();
    const { fetch } = fakeFetch(() => respond(status, body));
    const error = await new ApiClient({ baseUrl: '', fetch, onUnauthorized, token: 't' })
      .listTools()
      .catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', code, message, status });
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it('tells the owner once about an unauthorized answer, before rejecting', async () => {
    const order: string[] = [];
    const { fetch } = fakeFetch(() => respond(401, errorBody('unauthorized', 'Token expired')));
    const client = new ApiClient({ baseUrl: '', fetch, token: 't', onUnauthorized: () => order.push('told') });
    const error = (await client.getCurrentUser().catch((e: unknown) => {
      order.push('rejected');
      return e;
    })) as ApiError;
    expect(order).toEqual(['told', 'rejected']);
    expect(error.isUnauthorized).toBe(true);
    expect(error.message).toBe('Token expired');
  });

  it('resolves an empty or non-JSON success with null', async () => {
    for (const body of ['', 'not json']) {
      const { fetch } = fakeFetch(() => respond(200, body));
      await expect(new ApiClient({ baseUrl: '', fetch }).request({ method: 'GET', path: '/x' })).resolves.toBeNull();
    }
  });

  it('maps a failed fetch and an unreadable body to network errors', async () => {
    const refused = new TypeError('Failed to fetch');
    const down = new ApiClient({ baseUrl: '', fetch: () => Promise.reject(refused) });
    const error = await down.request({ method: 'GET', path: '/api/tools' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiNetworkError);
    expect(error).toMatchObject({ name: 'ApiNetworkError', message: 'Could not reach the Brassmoor API (/api/tools)', cause: refused });

    const broken = respond(200, '');
    broken.text = () => Promise.reject(new Error('reset'));
    const unreadable = new ApiClient({ baseUrl: '', fetch: async () => broken });
    await expect(unreadable.request({ method: 'GET', path: '/x' })).rejects.toThrow('The API response could not be read');
  });

  it('times out after 10 s without headers, but not while a body trickles in', async () => {
    vi.useFakeTimers();
    const hanging: FetchLike = (_url, init) =>
      new Promise((_resolve, reject) => {
        init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    const pending = new ApiClient({ baseUrl: 'http://hub.test', fetch: hanging })
      .request({ method: 'GET', path: '/api/showcase/current' })
      .catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(9_999);
    let settled = false;
    void pending.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await pending;
    expect(error).toBeInstanceOf(ApiNetworkError);
    expect((error as Error).message).toBe('Request to /api/showcase/current timed out');

    const slowBody = respond(200, '');
    slowBody.text = () => new Promise((resolve) => setTimeout(() => resolve('{"manifestUrl":"m"}'), 30_000));
    const slow = new ApiClient({ baseUrl: '', fetch: async () => slowBody }).getShowcaseManifestPointer();
    await vi.advanceTimersByTimeAsync(30_000);
    await expect(slow).resolves.toEqual({ manifestUrl: 'm' });
  });

  it('a token set later applies to later requests only', async () => {
    const { fetch, calls } = fakeFetch();
    const client = new ApiClient({ baseUrl: '', fetch, token: 'first' });
    await client.listTools();
    client.setToken('second');
    await client.listTools();
    client.setToken(null);
    await expect(client.listTools()).rejects.toMatchObject({ code: 'unauthorized' });
    expect(calls.map((call) => call.init.headers?.authorization)).toEqual(['Bearer first', 'Bearer second']);
  });
});

describe('endpoints', () => {
  it('sends each endpoint to its path with its body', async () => {
    const { fetch, calls } = fakeFetch();
    const client = new ApiClient({ baseUrl: 'http://hub.test', fetch, token: 't', clientName: 'tester' });
    await client.signup('e@x.test', 'password1', 'Eda');
    await client.verifyEmail('code-1');
    await client.createToolDownload('my tool/x', 'WINDOWS_X64');
    await client.createShowcaseUpload({ qrn: 1, glb: 2, thumbnail: 3 });
    await client.createShowcaseSubmission('up-1', 'Title');
    await client.listShowcaseSubmissions();
    await client.getShowcaseManifestPointer();
    const seen = calls.map(({ url, init }) => [
      init.method,
      url.replace('http://hub.test', ''),
      init.body === undefined ? undefined : JSON.parse(init.body),
      'authorization' in (init.headers ?? {}),
    ]);
    expect(seen).toEqual([
      ['POST', '/api/auth/signup', { clientName: 'tester', email: 'e@x.test', password: 'password1', displayName: 'Eda' }, false],
      ['POST', '/api/auth/verify-email', { token: 'code-1' }, false],
      ['POST', '/api/tools/my%20tool%2Fx/download', { platform: 'WINDOWS_X64' }, true],
      ['POST', '/api/showcase/uploads', { qrn: { sizeBytes: 1 }, glb: { sizeBytes: 2 }, thumbnail: { sizeBytes: 3 } }, true],
      ['POST', '/api/showcase/submissions', { uploadId: 'up-1', title: 'Title' }, true],
      ['GET', '/api/showcase/submissions', undefined, true],
      ['GET', '/api/showcase/current', undefined, false],
    ]);
  });
});
