// The shell under faults: redirects that leave the HTTP scope, a web process that dies, a
// Secret Service that keeps a call waiting, many stalled tasks, and a start without the
// per-user folders. Needs port 3001 free on loopback (the development API the scope admits).
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { processesOf, until } from '../flows/machine.mjs';
import { pageFetch } from '../flows/page-http.mjs';
import { afterAll, beforeAll, sleep, test } from '../lib/harness.mjs';
import { startOwnProgram } from '../lib/own-program.mjs';

const API = 'http://localhost:3001';
const execFileAsync = promisify(execFile);
let api;
let elsewhere;

// A plain HTTP server on loopback that records what reached it: {url, close, requests}.
async function startServer(port, handle) {
  const requests = [];
  const sockets = new Set();
  const server = createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      handle(req, res, body);
    });
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    openSockets: () => sockets.size,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      }),
  };
}

// The suite's environment without the variables named.
function environmentWithout(...names) {
  const env = { ...process.env };
  for (const name of names) delete env[name];
  delete env.BRASSMOOR_IN_TEST_SESSION;
  return env;
}

// Children of `parent` whose command name starts with `prefix`.
function childrenOf(parent, prefix) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === parent && fields[0] !== 'Z' && comm.startsWith(prefix)) found.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return found;
}

// The web processes WebKit started for the program with pid `launcher`.
const webProcessesOf = (launcher) => childrenOf(launcher, 'WebKitWebProces');

beforeAll(async () => {
  elsewhere = await startServer(0, (req, res) => res.end('the address outside the scope'));
  api = await startServer(3001, (req, res, body) => {
    const redirects = {
      '/redir-out': [302, `${elsewhere.url}/stolen`],
      '/redir-out-307': [307, `${elsewhere.url}/stolen-post`],
      '/redir-chain-out': [301, '/redir-out'],
      '/redir-in': [302, '/final'],
      '/redir-in-307': [307, '/echo'],
      '/redir-in-303': [303, '/echo'],
    };
    const redirect = redirects[req.url];
    if (redirect) {
      res.writeHead(redirect[0], { location: redirect[1] });
      res.end('moved');
    } else if (req.url === '/echo') {
      res.end(JSON.stringify({ method: req.method, body, apiKey: req.headers['x-api-key'] ?? null }));
    } else {
      res.end('in scope');
    }
  });
});

afterAll(async () => {
  await api?.close();
  await elsewhere?.close();
});

test('a redirect out of the HTTP scope is refused naming that hop, and its server sees nothing', async ({ session }) => {
  const cases = [
    [`${API}/redir-out`, {}, `${elsewhere.url}/stolen`],
    [`${API}/redir-out-307`, { method: 'POST', body: 'password=brass' }, `${elsewhere.url}/stolen-post`],
    [`${API}/redir-chain-out`, {}, `${elsewhere.url}/stolen`],
  ];
  for (const [url, init, hop] of cases) {
    const answer = await pageFetch(session, url, { ...init, headers: { 'X-Api-Key': 'e2e-key' } });
    assert.deepEqual(answer, { ok: false, error: `url not allowed on the configured scope: ${hop}` }, url);
  }
  assert.deepEqual(elsewhere.requests, []);
});

test('a redirect inside the scope is followed: 302 to GET, 307 keeps method and body, 303 drops the body', async ({ session }) => {
  const { ok, status, url, text } = await pageFetch(session, `${API}/redir-in`);
  assert.deepEqual({ ok, status, url, text }, { ok: true, status: 200, url: `${API}/final`, text: 'in scope' });

  const kept = await pageFetch(session, `${API}/redir-in-307`, { method: 'POST', body: 'name=quarn', headers: { 'X-Api-Key': 'k1' } });
  assert.equal(kept.ok, true, kept.error);
  assert.deepEqual(JSON.parse(kept.text), { method: 'POST', body: 'name=quarn', apiKey: 'k1' });
  assert.equal(kept.url, `${API}/echo`);

  const seeOther = await pageFetch(session, `${API}/redir-in-303`, { method: 'POST', body: 'name=quarn' });
  assert.deepEqual(JSON.parse(seeOther.text), { method: 'GET', body: '', apiKey: null });
});

test('200 stalled downloads hold no worker that a launch_tool needs', async ({ session }) => {
  const stalled = await startServer(0, (req, res) => {
    // Headers and a first byte, then nothing: the download never finishes.
    res.writeHead(200, { 'content-length': '1000000' });
    res.write('x');
  });
  try {
    await session.execute(
      `const [url] = arguments;
       window.__e2eStalled = 0;
       for (let i = 0; i < 200; i++) {
         window.__BRASSMOOR_IPC__.invoke('download_showcase_file', { url: url + '/scene-' + i + '.qrn', fileName: 'stalled-' + i + '.qrn' })
           .finally(() => { window.__e2eStalled += 1; });
       }`,
      stalled.url,
    );
    await until(() => stalled.requests.length === 200, 'all 200 downloads to reach the server', 30_000);
    const started = Date.now();
    const launched = await session.invoke('launch_tool', { slug: 'e2e-not-installed' });
    const took = Date.now() - started;
    assert.equal(launched.ok, false);
    assert.equal(typeof launched.error, 'string');
    // It answered while every download still waited on its server.
    assert.equal(stalled.openSockets(), 200);
    assert.equal(await session.execute('return window.__e2eStalled;'), 0);
    console.log(`      launch_tool answered in ${took} ms behind 200 stalled downloads`);
  } finally {
    await stalled.close();
  }
  await session.waitFor('return window.__e2eStalled === 200;', { timeoutMs: 30_000, what: 'the downloads to fail' });
});

test('a second secret_get costs one D-Bus call on the open session, not a new session', async ({ session }) => {
  // Warm: the page's own start-up lookup has opened the connection already; make sure.
  assert.deepEqual(await session.invoke('secret_get', { key: 'e2e-round-trip-missing' }), { ok: true, value: null });
  assert.deepEqual(await session.invoke('secret_set', { key: 'e2e-round-trip', value: 'kept' }), { ok: true, value: null });

  // A call of our own on the bus, which the monitor shows after everything sent before it.
  let markers = 0;
  const markBus = async (monitorText) => {
    const marker = `studio.brassmoor.e2e.marker${(markers += 1)}`;
    await execFileAsync('dbus-send', ['--session', '--type=method_call', '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', `string:${marker}`]);
    await until(() => monitorText().includes(marker), 'dbus-monitor to show our marker call', 60_000);
  };
  const callsDuring = async (command, args) => {
    const monitor = spawn('dbus-monitor', ['--session', "type='method_call'"], { stdio: ['ignore', 'pipe', 'pipe'] });
    let text = '';
    monitor.stdout.on('data', (chunk) => (text += chunk));
    // Once the monitor shows a call made now, it sees every later one.
    await markBus(() => text);
    const start = text.length;
    const answer = await session.invoke(command, args);
    // The command's calls were on the bus before its answer came back.
    await markBus(() => text.slice(start));
    monitor.kill('SIGTERM');
    text = text.slice(start);
    // libsecret's proxies address the daemon by its unique name: the object paths tell.
    const members = [...text.matchAll(/^method call .* path=\/org\/freedesktop\/secrets[^;]*;.*member=(\w+)$/gm)].map((m) => m[1]);
    return { answer, members };
  };

  const missing = await callsDuring('secret_get', { key: 'e2e-round-trip-missing' });
  assert.deepEqual(missing.answer, { ok: true, value: null });
  assert.deepEqual(missing.members, ['SearchItems']);

  // A stored secret needs its value as well: the search, then the read on the open session.
  const present = await callsDuring('secret_get', { key: 'e2e-round-trip' });
  assert.deepEqual(present.answer, { ok: true, value: 'kept' });
  assert.deepEqual(present.members, ['SearchItems', 'GetSecrets']);
  assert.deepEqual(await session.invoke('secret_delete', { key: 'e2e-round-trip' }), { ok: true, value: null });
});

test('a secret_set waiting on a keyring prompt leaves cache_get answering at once', async ({ binary, outputDir }) => {
  // A D-Bus session of its own whose gnome-keyring has no keyring yet: the first store makes
  // it prompt for a new keyring password, and nobody answers the prompt.
  const home = mkdtempSync(path.join(os.tmpdir(), 'brassmoor-e2e-prompt-'));
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let program;
  let keyring;
  try {
    let address = '';
    bus.stdout.on('data', (chunk) => (address += chunk));
    await until(() => address.includes('\n'), 'the private bus', 10_000);
    const env = {
      ...environmentWithout('GNOME_KEYRING_CONTROL'),
      DBUS_SESSION_BUS_ADDRESS: address.trim(),
      HOME: home,
      XDG_DATA_HOME: path.join(home, 'data'),
      XDG_CACHE_HOME: path.join(home, 'cache'),
      XDG_CONFIG_HOME: path.join(home, 'config'),
    };
    keyring = spawn('gnome-keyring-daemon', ['--foreground', '--components=secrets'], { env, stdio: 'ignore' });
    program = await startOwnProgram({ binary, outputDir, name: 'keyring-prompt', env });
    const { session } = program;
    const result = await session.executeAsync(`
      const done = arguments[0];
      const { invoke } = window.__BRASSMOOR_IPC__;
      let stored = 'pending';
      invoke('secret_set', { key: 'api-token', value: 'e2e-token' }).then(() => (stored = 'stored'), (error) => (stored = 'failed: ' + error));
      // Long enough for the store to reach the prompt.
      setTimeout(() => {
        const started = performance.now();
        invoke('cache_get', { key: 'e2e-prompt' }).then(
          (value) => done({ value, took: performance.now() - started, stored }),
          (error) => done({ error, stored }));
      }, 1500);`);
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.value, null);
    assert.equal(result.stored, 'pending', 'the store still waits on the prompt');
    console.log(`      cache_get answered in ${result.took.toFixed(1)} ms with a store waiting on its prompt`);
    assert.deepEqual(await session.invoke('__test_task_thread'), { ok: true, value: { onMainThread: false } });
  } finally {
    await program?.close();
    keyring?.kill('SIGTERM');
    bus.kill('SIGTERM');
    rmSync(home, { recursive: true, force: true });
  }
});

test('killing the web process brings the page back, and IPC answers again within 10 s', async ({ binary, outputDir }) => {
  const program = await startOwnProgram({ binary, outputDir, name: 'web-process', env: environmentWithout() });
  const [launcher] = childrenOf(program.driverPid, path.basename(binary).slice(0, 15));
  const token = `e2e-crash-${Date.now()}`;
  try {
    const { session } = program;
    assert.ok(launcher && webProcessesOf(launcher).length > 0, 'the program and its web process');
    // With a token stored, a new page reads it (secret_get) and asks the hub who it belongs
    // to (plugin:http|fetch): that request is how the reloaded page shows IPC answering, since
    // WebDriver ends its session when the page crashes.
    assert.deepEqual(await session.invoke('secret_set', { key: 'api-token', value: token }), { ok: true, value: null });
    // A call in flight when the page dies: its answer must not reach (or break) the next page.
    await session.execute(`window.__BRASSMOOR_IPC__.invoke('__test_task_thread');`);
    const seen = api.requests.length;
    const killedAt = Date.now();
    for (const pid of webProcessesOf(launcher)) process.kill(pid, 'SIGKILL');

    await until(() => /the web view's process ended \(it crashed\); loading the application page again/.test(program.output()),
      'the line on standard error', 10_000);
    const asked = await until(
      () => api.requests.slice(seen).find((req) => req.url === '/api/auth/me' && String(req.headers.authorization).includes(token)),
      'the reloaded page to read its token and reach the hub through IPC',
      10_000 - (Date.now() - killedAt),
    );
    assert.ok(asked);
    console.log(`      the reloaded page answered through IPC ${Date.now() - killedAt} ms after the kill`);

    // Dying again right away stops the reloading: the window stays, with a native message.
    for (const pid of webProcessesOf(launcher)) process.kill(pid, 'SIGKILL');
    await until(() => /it ended again soon after a reload, so the page is not loaded again/.test(program.output()),
      'the second end on standard error', 10_000);
    await sleep(1500);
    assert.deepEqual(webProcessesOf(launcher), [], 'no reload after the second end');
    assert.equal(processesOf(binary).some((found) => found.pid === launcher), true, 'the program still runs');
    await execFileAsync('import', ['-window', 'root', path.join(outputDir, 'page-lost.png')]).catch(() => {});
  } finally {
    await program.close();
    if (launcher) {
      try {
        process.kill(launcher, 'SIGTERM');
      } catch {
        // already gone
      }
    }
    // The later specs start signed out.
    await execFileAsync('secret-tool', ['clear', 'service', 'studio.brassmoor.launcher', 'user', 'api-token']).catch(() => {});
  }
});

test('a start without HOME or XDG folders shows the window; folder commands fail with their text', async ({ binary, outputDir }) => {
  const env = environmentWithout('HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME');
  const program = await startOwnProgram({ binary, outputDir, name: 'no-home', env });
  try {
    const { session } = program;
    const info = await session.invoke('__test_window_info');
    assert.equal(info.ok, true, info.error);
    assert.equal(info.value.visibleWindows, 1);
    assert.equal(info.value.uri, 'brassmoor://app/index.html');
    assert.deepEqual(await session.invoke('list_installed_tools'), { ok: false, error: 'no app data directory: unknown path', type: 'string' });
    assert.deepEqual(await session.invoke('cache_get', { key: 'e2e-no-home' }), { ok: false, error: 'no app cache directory: unknown path', type: 'string' });
    assert.deepEqual(await session.invoke('launch_tool', { slug: 'quarn' }), { ok: false, error: 'no app data directory: unknown path', type: 'string' });
  } finally {
    await program.close();
  }
});
