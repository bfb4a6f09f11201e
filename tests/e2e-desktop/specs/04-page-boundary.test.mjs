// The page boundary under bad input: a message the shell refuses is still answered (and a flood
// of ones it cannot answer does not flood the log), page fetches end when their server stalls,
// an unread body pauses its transfer, a page's requests go with the page, a redirect to a
// non-HTTP target is a network error, and the page cannot forge a request's Host or framing.
// Needs port 3001 free on loopback (the development API the scope admits).
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';

import { until } from '../flows/machine.mjs';
import { pageFetch } from '../flows/page-http.mjs';
import { afterAll, beforeAll, sleep, test } from '../lib/harness.mjs';
import { startOwnProgram } from '../lib/own-program.mjs';

const API = 'http://localhost:3001';
const MIB = 1024 * 1024;
const HUGE = 1024 * MIB;
let api;

// The development API's stand-in. Each request is recorded with its method, whether its
// connection closed, every byte its connection carried (`raw()`, as it came off the wire) and,
// for /huge, how much of the body the server could hand to the socket.
async function startApi() {
  const requests = [];
  const server = createServer((req, res) => {
    const seen = { url: req.url, method: req.method, closed: false, written: 0, raw: () => req.socket.raw };
    requests.push(seen);
    req.socket.on('close', () => (seen.closed = true));
    if (req.url.startsWith('/wire/')) {
      // One request per connection, so what the connection carried is this request alone.
      res.setHeader('connection', 'close');
      return req.resume().on('end', () => res.end('seen'));
    }
    if (req.url === '/silent') return; // reads the request, answers nothing
    if (req.url === '/headers-only') {
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': '1000000' });
      res.write('x');
      return;
    }
    if (req.url === '/huge') {
      const block = Buffer.alloc(MIB, 'b');
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(HUGE) });
      const pump = () => {
        while (seen.written < HUGE && !seen.closed) {
          seen.written += block.length;
          if (!res.write(block)) return void res.once('drain', pump);
        }
        res.end();
      };
      return pump();
    }
    const targets = { '/to-data': 'data:text/plain,hello', '/to-javascript': 'javascript:alert(1)' };
    if (targets[req.url]) {
      res.writeHead(302, { location: targets[req.url] });
      return void res.end('moved');
    }
    res.end('in scope');
  });
  const sockets = new Set();
  server.on('connection', (socket) => {
    socket.raw = '';
    socket.on('data', (chunk) => (socket.raw += chunk.toString('latin1')));
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(3001, '127.0.0.1', resolve);
  });
  return {
    requests,
    last: (url) => requests.filter((req) => req.url === url).at(-1),
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        for (const socket of sockets) socket.destroy();
      }),
  };
}

// What the server of `url` had written once it stopped writing for a second.
async function writtenOnceStill(url) {
  let last = -1;
  let still = 0;
  for (let i = 0; i < 300 && still < 10; i += 1) {
    await sleep(100);
    const now = api.last(url)?.written ?? 0;
    still = now === last ? still + 1 : 0;
    last = now;
  }
  return last;
}

// Sends a GET from the page and leaves it there: window.__e2eFetches[name] = {rid, head, error}.
function startFetch(session, name, url) {
  return session.executeAsync(
    `const [name, url, done] = arguments;
     const { invoke } = window.__BRASSMOOR_IPC__;
     window.__e2eFetches ??= {};
     const entry = (window.__e2eFetches[name] = {});
     invoke('plugin:http|fetch', { method: 'GET', url, headers: [], body: null }).then((rid) => {
       entry.rid = rid;
       done(rid);
       invoke('plugin:http|fetch_send', { rid }).then((head) => (entry.head = head), (error) => (entry.error = error));
     }, (error) => done({ error }));`,
    name,
    url,
  );
}

const fetchState = (session, name) => session.execute(`return window.__e2eFetches?.[arguments[0]] ?? null;`, name);

// The program's environment for a launch of its own.
function ownEnvironment(extra) {
  const env = { ...process.env, ...extra };
  delete env.BRASSMOOR_IN_TEST_SESSION;
  return env;
}

// The web processes WebKit started for a program whose driver has pid `driverPid`.
function webProcessesUnder(driverPid) {
  const children = (parent) =>
    readdirSync('/proc')
      .filter((name) => /^\d+$/.test(name))
      .flatMap((name) => {
        try {
          const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
          const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
          return Number(fields[1]) === parent && fields[0] !== 'Z'
            ? [{ pid: Number(name), comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) }]
            : [];
        } catch {
          return [];
        }
      });
  return children(driverPid).flatMap((launcher) => children(launcher.pid)).filter((child) => child.comm.startsWith('WebKitWebProces'));
}

beforeAll(async () => {
  api = await startApi();
});

afterAll(async () => {
  await api?.close();
});

test('a message the shell refuses is answered with why, and later calls still work', async ({ session }) => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__BRASSMOOR_IPC__;
    // Pending after 10 s means never answered.
    const settle = (call) => Promise.race([
      call.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error, type: typeof error })),
      new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 10000)),
    ]);
    let deep = {};
    for (let i = 0; i < 600; i++) deep = { deep };
    (async () => {
      const started = performance.now();
      // Half of an emoji, as slicing text readily makes it.
      const surrogate = await settle(invoke('cache_set', { key: 'e2e-surrogate', value: 'x' + '\\u{1F600}'.slice(0, 1) + 'y' }));
      const nested = await settle(invoke('cache_set', { key: 'e2e-deep', value: 'v', deep }));
      const took = performance.now() - started;
      const stored = await settle(invoke('cache_get', { key: 'e2e-surrogate' }));
      const later = await settle(invoke('cache_set', { key: 'e2e-after', value: 'kept' }));
      const read = await settle(invoke('cache_get', { key: 'e2e-after' }));
      return { surrogate, nested, took, stored, later, read };
    })().then(done, (error) => done({ error: String(error) }));`);
  assert.equal(result.error, undefined, result.error);
  assert.equal(result.surrogate.type, 'string', JSON.stringify(result.surrogate));
  assert.match(result.surrogate.error, /^invalid message: lone surrogate \\ud83d in a string at byte \d+$/);
  assert.equal(result.nested.type, 'string', JSON.stringify(result.nested));
  assert.match(result.nested.error, /^invalid message: nesting deeper than 512 levels at byte \d+$/);
  assert.deepEqual(result.stored, { ok: true, value: null }, 'nothing was stored, repaired or not');
  assert.deepEqual(result.later, { ok: true, value: null });
  assert.deepEqual(result.read, { ok: true, value: 'kept' });
  console.log(`      both refusals answered in ${result.took.toFixed(1)} ms`);
  await session.invoke('cache_delete', { key: 'e2e-after' });
});

test('a refused message whose id key is written with an escape is still answered', async ({ session }) => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__BRASSMOOR_IPC__;
    // A page writing its own message text: the bridge's id under the key "i\\u0064", and an
    // argument the shell refuses.
    const original = JSON.stringify;
    JSON.stringify = (value) => {
      JSON.stringify = original;
      return '{"i\\\\u0064":' + value.id + ',"cmd":"cache_set","args":{"key":"e2e-escaped","value":"x\\\\ud800"}}';
    };
    const call = invoke('cache_set', { key: 'e2e-escaped', value: 'x' });
    JSON.stringify = original;
    Promise.race([
      call.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error, type: typeof error })),
      new Promise((resolve) => setTimeout(() => resolve({ pending: true }), 10000)),
    ]).then(done);`);
  assert.equal(result.type, 'string', JSON.stringify(result));
  assert.match(result.error, /^invalid message: lone surrogate \\ud800 in a string at byte \d+$/);
  assert.deepEqual(await session.invoke('cache_get', { key: 'e2e-escaped' }), { ok: true, value: null });
});

test('a page cannot forge Host or framing headers, and its methods go out as fetch sends them', async ({ session }) => {
  // A second request hidden in the body: it must reach the server as body, never as a request.
  const smuggled = 'GET /smuggled HTTP/1.1\r\nHost: localhost:3001\r\n\r\n';
  const result = await session.executeAsync(`
    const [api, smuggled, done] = arguments;
    const { invoke } = window.__BRASSMOOR_IPC__;
    const send = async (method, path, headers, body) => {
      const bytes = body == null ? null : Array.from(new TextEncoder().encode(body));
      const rid = await invoke('plugin:http|fetch', { method, url: api + path, headers, body: bytes });
      const head = await invoke('plugin:http|fetch_send', { rid });
      for (;;) if ((await invoke('plugin:http|fetch_read_body', { rid: head.rid })).done) break;
      return head.status;
    };
    (async () => [
      await send('post', '/wire/forged', [['Host', 'evil.example'], ['Content-Length', '0'], ['X-Kept', 'yes']], smuggled),
      await send('PUT', '/wire/chunked', [['Transfer-Encoding', 'chunked'], ['Connection', 'Upgrade'], ['Upgrade', 'h2c']], smuggled),
      await send('delete', '/wire/deleted', [], null),
      await send('options', '/wire/options', [], null),
      await send('Put', '/wire/put', [], 'x'),
    ])().then(done, (error) => done({ error: String(error) }));`, API, smuggled);
  assert.deepEqual(result, [200, 200, 200, 200, 200], JSON.stringify(result));

  for (const [method, pathname] of [['POST', '/wire/forged'], ['PUT', '/wire/chunked']]) {
    const raw = api.last(pathname).raw();
    const request = raw.slice(raw.indexOf(`${method} ${pathname} HTTP/1.1\r\n`));
    const end = request.indexOf('\r\n\r\n');
    const lines = request.slice(0, end).split('\r\n').slice(1);
    const named = (name) =>
      lines.filter((line) => line.toLowerCase().startsWith(`${name}:`)).map((line) => line.slice(name.length + 1).trim());
    assert.deepEqual(named('host'), ['localhost:3001'], pathname);
    assert.deepEqual(named('content-length'), [String(smuggled.length)], pathname);
    assert.deepEqual(named('transfer-encoding'), [], pathname);
    assert.deepEqual(named('upgrade'), [], pathname);
    assert.ok(!named('connection').some((value) => /upgrade/i.test(value)), pathname);
    assert.equal(request.slice(end + 4), smuggled, `${pathname}: the body, and nothing after it`);
  }
  assert.match(api.last('/wire/forged').raw(), /\r\nX-Kept: yes\r\n/);
  assert.equal(api.requests.filter((req) => req.url === '/smuggled').length, 0, 'no request smuggled in a body');
  assert.deepEqual(
    ['/wire/deleted', '/wire/options', '/wire/put'].map((pathname) => api.last(pathname).method),
    ['DELETE', 'OPTIONS', 'PUT'],
  );
});

test('a redirect to a data: or javascript: URL is a network error, not a response', async ({ session }) => {
  for (const [pathname, scheme] of [['/to-data', 'data'], ['/to-javascript', 'javascript']]) {
    assert.deepEqual(await pageFetch(session, `${API}${pathname}`), {
      ok: false,
      error: `request to ${API}${pathname} failed: the redirect leads to a ${scheme}: URL, which is not http or https`,
    });
  }
});

test('an abort from the page ends a waiting fetch and a waiting body read at once', async ({ session }) => {
  // The time limits here are the real ones (30 s, 60 s): only the abort can end these soon.
  const rid = await startFetch(session, 'silent', `${API}/silent`);
  await until(() => api.last('/silent'), 'the request to reach the server', 10_000);
  assert.deepEqual(await session.invoke('plugin:http|fetch_cancel', { rid }), { ok: true, value: null });
  await session.waitFor(`return window.__e2eFetches.silent.error === 'request cancelled';`, { timeoutMs: 10_000, what: 'the send to fail' });
  await until(() => api.last('/silent').closed, 'the connection to close', 10_000);

  const read = await session.executeAsync(`
    const [url, done] = arguments;
    const { invoke } = window.__BRASSMOOR_IPC__;
    (async () => {
      const rid = await invoke('plugin:http|fetch', { method: 'GET', url, headers: [], body: null });
      const head = await invoke('plugin:http|fetch_send', { rid });
      const first = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
      const waiting = invoke('plugin:http|fetch_read_body', { rid: head.rid }).then(() => 'resolved', (error) => error);
      await new Promise((resolve) => setTimeout(resolve, 300));
      await invoke('plugin:http|fetch_cancel_body', { rid: head.rid });
      return { first: atob(first.chunk), waiting: await waiting };
    })().then(done, (error) => done({ error }));`, `${API}/headers-only`);
  assert.deepEqual(read, { first: 'x', waiting: 'request cancelled' });
  await until(() => api.last('/headers-only').closed, 'the connection to close', 10_000);
});

test('an unread 1 GiB body pauses its transfer, which goes on as the page reads', async ({ session }) => {
  await startFetch(session, 'huge', `${API}/huge`);
  await session.waitFor(`return window.__e2eFetches.huge.head?.status === 200;`, { timeoutMs: 10_000, what: 'the head' });
  const held = await writtenOnceStill('/huge');
  console.log(`      the server could hand over ${(held / MIB).toFixed(0)} MiB of 1024 MiB while the page read nothing`);
  assert.ok(held < 256 * MIB, `the transfer did not pause: ${held} bytes written`);

  const taken = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__BRASSMOOR_IPC__;
    (async () => {
      let bytes = 0;
      for (let i = 0; i < 8; i++) bytes += atob((await invoke('plugin:http|fetch_read_body', { rid: window.__e2eFetches.huge.head.rid })).chunk).length;
      return bytes;
    })().then(done, (error) => done({ error }));`);
  assert.equal(typeof taken, 'number', JSON.stringify(taken));
  await until(() => api.last('/huge').written > held, 'the transfer to go on after the reads', 10_000);
  const rid = await session.execute(`return window.__e2eFetches.huge.head.rid;`);
  assert.deepEqual(await session.invoke('plugin:http|fetch_cancel_body', { rid }), { ok: true, value: null });
  await until(() => api.last('/huge').closed, 'the connection to close', 10_000);
});

test('a reload releases every request of the page: unsent, waiting and paused', async ({ session }) => {
  const unsent = await session.invoke('plugin:http|fetch', { method: 'GET', url: `${API}/in-scope`, headers: [], body: null });
  assert.equal(unsent.ok, true, unsent.error);
  await startFetch(session, 'silent', `${API}/silent`);
  await startFetch(session, 'huge', `${API}/huge`);
  await session.waitFor(`return window.__e2eFetches.huge.head?.status === 200;`, { timeoutMs: 10_000, what: 'the head' });
  await until(() => api.last('/silent'), 'the waiting request to reach the server', 10_000);

  await session.execute('setTimeout(() => location.reload(), 0);');
  await sleep(500);
  await session.waitForApp();
  await until(() => api.last('/silent').closed && api.last('/huge').closed, 'both connections to close', 10_000);
  assert.deepEqual(await session.invoke('plugin:http|fetch_send', { rid: unsent.value }), {
    ok: false,
    error: `no HTTP request with id ${unsent.value} is waiting to be sent`,
    type: 'string',
  });
});

test('with short limits a stalled server ends the fetch; a page that dies takes its requests along', async ({ binary, outputDir }) => {
  const program = await startOwnProgram({
    binary,
    outputDir,
    name: 'fetch-limits',
    env: ownEnvironment({ BRASSMOOR_TEST_FETCH_LIMITS: '2,2' }),
  });
  try {
    const { session } = program;
    // Connected and asked, then nothing; and a head with a first byte, then nothing.
    const [silent, headersOnly] = await Promise.all([pageFetch(session, `${API}/silent`), pageFetch(session, `${API}/headers-only`)]);
    for (const [answer, pathname] of [[silent, '/silent'], [headersOnly, '/headers-only']]) {
      assert.equal(answer.ok, false, pathname);
      assert.match(answer.error, new RegExp(`^request to ${API}${pathname} failed: .*(too slow|timed out|Timeout)`), pathname);
    }

    await startFetch(session, 'huge', `${API}/huge`);
    await session.waitFor(`return window.__e2eFetches.huge.head?.status === 200;`, { timeoutMs: 10_000, what: 'the head' });
    await writtenOnceStill('/huge');
    await sleep(3000); // paused past the stall limit
    assert.equal(api.last('/huge').closed, false, 'a paused body is no stall');
    const web = webProcessesUnder(program.driverPid);
    assert.ok(web.length > 0, 'the web process');
    for (const { pid } of web) process.kill(pid, 'SIGKILL');
    await until(() => api.last('/huge').closed, 'the paused body to be released with its page', 10_000);
  } finally {
    await program.close();
  }
});

test('a flood of messages with no id to answer writes a few lines a second and the count', async ({ binary, outputDir }) => {
  const program = await startOwnProgram({ binary, outputDir, name: 'message-flood', env: ownEnvironment({}) });
  try {
    const flood = 20_000;
    await program.session.executeAsync(
      `const [count, done] = arguments;
       const handler = window.webkit.messageHandlers.brassmoorIpc;
       for (let i = 0; i < count; i++) handler.postMessage('not json');
       done(true);`,
      flood,
    );
    // Every line and count the flood gave, once the last second's count is out.
    const tally = () => {
      const lines = program.output().split('\n').filter((line) => line.startsWith('IPC message'));
      const counted = lines.reduce((sum, line) => {
        const more = /^IPC messages dropped: (\d+) more/.exec(line);
        return sum + (more ? Number(more[1]) : 1);
      }, 0);
      return { lines: lines.length, counted };
    };
    await until(() => tally().counted === flood, 'every dropped message to be written or counted', 15_000);
    const { lines } = tally();
    console.log(`      ${flood} messages with no id: ${lines} lines on standard error`);
    assert.ok(lines <= 40, `${lines} lines for ${flood} messages`);
    assert.match(program.output(), /IPC message dropped: not a JSON value at byte 0, and no readable id to answer/);
    assert.deepEqual(await program.session.invoke('cache_get', { key: 'e2e-after-flood' }), { ok: true, value: null });
  } finally {
    await program.close();
  }
});
