// A small client for the hub's own tests: starts a hub on a free port and
// talks JSON to it.
import { startHub } from '../src/server.js';

export async function startTestHub(options = {}) {
  const hub = await startHub({ port: 0, ...options });
  const request = async (method, path, { body, token, headers = {} } = {}) => {
    const init = { method, headers: { accept: 'application/json', ...headers } };
    if (token) init.headers.authorization = `Bearer ${token}`;
    if (Buffer.isBuffer(body)) init.body = body;
    else if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers['content-type'] ??= 'application/json';
    }
    const res = await fetch(`${hub.url}${path}`, init);
    const bytes = Buffer.from(await res.arrayBuffer());
    let json = null;
    try {
      json = JSON.parse(bytes.toString('utf8'));
    } catch {
      // not JSON: leave null, the bytes are there
    }
    return { status: res.status, headers: res.headers, json, bytes };
  };
  return {
    ...hub,
    request,
    get: (path, opts) => request('GET', path, opts),
    post: (path, body, opts) => request('POST', path, { ...opts, body }),
    put: (path, body, opts) => request('PUT', path, { ...opts, body }),
    /** Seeds a verified user and answers its access token. */
    async signedInUser(email = 'maker@example.test', password = 'brass-and-steam') {
      const res = await request('POST', '/__hub/users', { body: { email, password, displayName: 'Mara Quill', issueToken: true } });
      if (res.status !== 201) throw new Error(`seeding ${email} failed: ${res.status}`);
      return res.json.accessToken;
    },
  };
}
