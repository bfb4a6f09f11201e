import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startTestHub } from '../support/hub-client.js';

describe('test controls', () => {
  let hub;
  before(async () => {
    hub = await startTestHub({ latestVersion: '0.1.10' });
  });
  after(() => hub.close());

  test('the request log shows method, path, headers and body size, without tokens', async () => {
    const token = await hub.signedInUser();
    await hub.request('DELETE', '/__hub/requests');
    await hub.get('/api/auth/me', { token });
    await hub.post('/api/auth/login', { email: 'maker@example.test', password: 'brass-and-steam' });

    const { requests } = (await hub.get('/__hub/requests')).json;
    assert.deepEqual(
      requests.map((r) => [r.method, r.path, r.status]),
      [['GET', '/api/auth/me', 200], ['POST', '/api/auth/login', 200]],
      'control calls are not logged',
    );
    assert.equal(requests[0].headers.authorization, 'Bearer [redacted]');
    assert.equal(requests[0].bodyBytes, 0);
    const loginBody = JSON.stringify({ email: 'maker@example.test', password: 'brass-and-steam' });
    assert.equal(requests[1].bodyBytes, Buffer.byteLength(loginBody));
    assert.equal(requests[1].headers['content-type'], 'application/json');
    assert.doesNotMatch(JSON.stringify(requests), new RegExp(token));
  });

  test('fail-next fails exactly N requests of a path, then the path works again', async () => {
    await hub.post('/__hub/fail-next', { path: '/api/showcase/current', count: 2, status: 503, code: 'unauthorized', message: 'Try later' });
    await hub.post('/__hub/fail-next', { path: '/hub/*', status: 403, body: '<html>denied</html>' });

    for (let i = 0; i < 2; i++) {
      const res = await hub.get('/api/showcase/current');
      assert.deepEqual([res.status, res.json], [503, { error: { code: 'unauthorized', message: 'Try later' } }]);
      assert.equal(res.headers.get('access-control-allow-origin'), '*');
    }
    assert.equal((await hub.get('/api/showcase/current')).status, 200);

    const html = await hub.get('/hub/latest.json');
    assert.deepEqual([html.status, html.bytes.toString()], [403, '<html>denied</html>']);
    const latest = await hub.get('/hub/latest.json');
    assert.equal(latest.json.version, '0.1.10');
    assert.deepEqual(Object.keys(latest.json.platforms), ['linux-x86_64', 'windows-x86_64']);
  });

  test('delay-next holds the next request back, and only that one', async () => {
    await fetch(`${hub.url}/__hub/requests`, { method: 'DELETE' });
    await hub.post('/__hub/delay-next', { path: '/api/showcase/current', ms: 300 });
    const started = Date.now();
    assert.equal((await hub.get('/api/showcase/current')).status, 200);
    // A lower bound only: load can make a request slower, never faster.
    assert.ok(Date.now() - started >= 290, 'delayed');
    await hub.get('/api/showcase/current');
    const log = (await hub.get('/__hub/requests?path=/api/showcase/current')).json.requests;
    assert.deepEqual(
      log.map((entry) => entry.delayedMs),
      [300, undefined],
    );
  });

  test('the release manifest can name another version or only other targets, and reset restores it', async () => {
    await hub.post('/__hub/release', { version: '0.2.0', targets: ['darwin-aarch64'] });
    const changed = (await hub.get('/hub/latest.json')).json;
    assert.equal(changed.version, '0.2.0');
    assert.deepEqual(Object.keys(changed.platforms), ['darwin-aarch64']);
    assert.match(changed.platforms['darwin-aarch64'].url, /^http:\/\/127\.0\.0\.1:\d+\//);

    await hub.post('/__hub/reset');
    assert.equal((await hub.get('/hub/latest.json')).json.version, '0.1.10', 'reset keeps the start options');
    const login = await hub.post('/api/auth/login', { email: 'maker@example.test', password: 'brass-and-steam' });
    assert.equal(login.json.error.code, 'invalid_credentials', 'reset forgets the users');
  });

  test('seeding makes large catalogs and submission lists in order, and refuses what it cannot make', async () => {
    await hub.post('/__hub/reset');
    const token = await hub.signedInUser();
    assert.equal((await hub.post('/__hub/tools', { count: 1200 })).status, 201);
    assert.equal((await hub.post('/__hub/tools', { slugPrefix: 'odd', name: 'x'.repeat(300) })).status, 201);
    const { tools } = (await hub.get('/api/tools', { token })).json;
    assert.equal(tools.length, 3 + 1200 + 1);
    assert.deepEqual(tools[3], {
      slug: 'seeded-1',
      name: 'Seeded Tool 1',
      status: 'RELEASED',
      category: 'Seeded tool',
      blurb: 'A tool seeded for tests.',
      latestReleases: [{ platform: 'WINDOWS_X64', version: '1.0.0' }, { platform: 'MACOS_ARM64', version: '1.0.0' }],
    });
    assert.equal(tools.at(-1).name, 'x'.repeat(300));
    assert.equal((await hub.post('/__hub/tools', { count: 2 })).json.error.code, 'invalid_request', 'slugs stay unique');
    assert.equal((await hub.post('/__hub/tools', { count: 100_001 })).status, 400);

    assert.equal((await hub.post('/__hub/submissions', { email: 'maker@example.test', title: 'Lamp', count: 3 })).status, 201);
    const { submissions } = (await hub.get('/api/showcase/submissions', { token })).json;
    assert.deepEqual(submissions.map((s) => s.title).sort(), ['Lamp 1', 'Lamp 2', 'Lamp 3']);

    const odd = JSON.stringify({ submissions: null });
    await hub.post('/__hub/fail-next', { path: '/api/showcase/submissions', status: 200, body: odd, contentType: 'application/json' });
    const answer = await hub.get('/api/showcase/submissions', { token });
    assert.deepEqual([answer.status, answer.json], [200, { submissions: null }], 'an answer of the wrong shape, as a success');
    assert.equal((await hub.post('/__hub/fail-next', { path: '/x', status: 200 })).status, 400, 'a success needs a body');
  });
});
