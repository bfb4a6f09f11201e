// The shell itself: the window, the embedded front end, the bridge, the dispatcher's
// refusals, task commands on workers, ordered channels and the origin guard.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { startForeignOrigin } from '../lib/foreign-origin.mjs';
import { sleep, test } from '../lib/harness.mjs';

function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

test('opens one window "main" of 1280x800 titled "Brassmoor Launcher" with the 32x32 icon', async ({ session }) => {
  const answer = await session.invoke('__test_window_info');
  assert.equal(answer.ok, true, answer.error);
  assert.deepEqual(
    { ...answer.value },
    {
      label: 'main',
      title: 'Brassmoor Launcher',
      width: 1280,
      height: 800,
      resizable: true,
      decorated: true,
      iconWidth: 32,
      iconHeight: 32,
      iconHasAlpha: true,
      visibleWindows: 1,
      uri: 'brassmoor://app/index.html',
    },
  );
});

test('shows index.html from the embedded assets, with the bridge defined before page scripts', async ({ session }) => {
  assert.equal(await session.url(), 'brassmoor://app/index.html');
  assert.equal(await session.title(), 'Brassmoor Launcher');
  const page = await session.executeAsync(`
    const done = arguments[0];
    Promise.all(['/index.html', '/INDEX.HTML', '/no-such-file.js'].map((p) => fetch(p).then((r) => [r.status, r.headers.get('content-type')])))
      .then((answers) => {
        const script = document.querySelector('script[type="module"]');
        return fetch(script ? script.src : '/index.html').then((r) => done({
          answers, scriptType: r.headers.get('content-type'), scriptStatus: r.status, hasScript: !!script,
          bridgeKeys: Object.keys(window.__BRASSMOOR_IPC__).sort(), secure: window.isSecureContext,
        }));
      }, (error) => done({ error: String(error) }));`);
  assert.deepEqual(page.answers, [
    [200, 'text/html'],
    [404, 'text/plain'],
    [404, 'text/plain'],
  ]);
  if (page.hasScript) {
    assert.equal(page.scriptStatus, 200);
    assert.equal(page.scriptType, 'text/javascript');
  }
  assert.deepEqual(page.bridgeKeys, ['Channel', 'invoke']);
  assert.equal(page.secure, true);
});

test('names no handler answers are refused with "Command {} not found", the name as sent', async ({ session }) => {
  for (const name of ['nope', 'Cache_get', 'cache_get ', '']) {
    const answer = await session.invoke(name);
    assert.deepEqual(answer, { ok: false, error: `Command ${name} not found`, type: 'string' });
  }
});

test('a plugin command outside the permission table is refused by the ACL', async ({ session }) => {
  for (const name of ['plugin:log|log', 'plugin:window|set_title', 'plugin:nosuch|thing']) {
    const answer = await session.invoke(name);
    assert.deepEqual(answer, { ok: false, error: `Command ${name} not allowed by ACL`, type: 'string' });
  }
});

test('an immediate command answers on the main thread with a JSON value', async ({ session }) => {
  const stored = await session.invoke('cache_set', { key: 'e2e-shell', value: 'v1' });
  assert.deepEqual(stored, { ok: true, value: null });
  assert.deepEqual(await session.invoke('cache_get', { key: 'e2e-shell' }), { ok: true, value: 'v1' });
  const missing = await session.invoke('cache_set', { key: 'e2e-shell' });
  assert.deepEqual(missing, {
    ok: false,
    error: 'invalid args `value` for command `cache_set`: command cache_set missing required key value',
    type: 'string',
  });
});

test('a task command with bad arguments is accepted and rejected by its task', async ({ session }) => {
  const answer = await session.invoke('install_tool', { version: '1.0.0' });
  assert.deepEqual(answer, {
    ok: false,
    error: 'invalid args `slug` for command `install_tool`: command install_tool missing required key slug',
    type: 'string',
  });
  const launched = await session.invoke('launch_tool', { slug: 'quarn', filePath: 42 });
  assert.equal(launched.ok, false);
  assert.equal(
    launched.error,
    'invalid args `filePath` for command `launch_tool`: invalid type: integer `42`, expected a string',
  );
  const thread = await session.invoke('__test_task_thread');
  assert.deepEqual(thread, { ok: true, value: { onMainThread: false } });
});

test('a channel delivers a burst posted out of order once each, in sequence order', async ({ session }) => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    const { invoke, Channel } = window.__BRASSMOOR_IPC__;
    const channel = new Channel();
    const seen = [];
    channel.onmessage = (message) => seen.push(message.index);
    const quiet = new Channel();  // no handler: its messages are dropped, the call still works
    Promise.all([
      invoke('__test_channel_burst', { count: 300, onMessage: channel }),
      invoke('__test_channel_burst', { count: 5, onMessage: quiet }),
    ]).then((answers) => setTimeout(() => done({ answers, seen, reference: JSON.stringify(channel) }), 200),
            (error) => done({ error }));`);
  assert.equal(result.error, undefined, result.error);
  assert.deepEqual(result.answers, [null, null]);
  assert.deepEqual(result.seen, Array.from({ length: 300 }, (_, i) => i));
  assert.match(result.reference, /^"__CHANNEL__:\d+"$/);
});

test('many calls in flight answer each once, in any order', async ({ session }) => {
  const result = await session.executeAsync(`
    const done = arguments[0];
    const { invoke } = window.__BRASSMOOR_IPC__;
    const calls = [];
    for (let i = 0; i < 200; i++) {
      calls.push(i % 2 ? invoke('__test_task_thread') : invoke('cache_get', { key: 'e2e-missing' }));
    }
    Promise.all(calls).then((answers) => done(answers), (error) => done({ error }));`);
  assert.equal(result.length, 200);
  result.forEach((answer, i) => assert.deepEqual(answer, i % 2 ? { onMainThread: false } : null));
});

test('a reload while calls are in flight leaves the new page working', async ({ session }) => {
  await session.execute(`
    const { invoke } = window.__BRASSMOOR_IPC__;
    for (let i = 0; i < 100; i++) invoke('__test_task_thread');
    setTimeout(() => location.reload(), 0);`);
  await sleep(500);
  await session.waitForApp();
  assert.deepEqual(await session.invoke('__test_task_thread'), { ok: true, value: { onMainThread: false } });
  assert.equal(await session.url(), 'brassmoor://app/index.html');
});

test('frames and navigations to another origin never load, so they cannot reach the bridge', async ({ session }) => {
  const foreign = await startForeignOrigin();
  try {
    // The page can reach the server at all (so silence below is the guard's doing).
    await session.executeAsync(`const [origin, done] = arguments;
      fetch(origin + '/reachable', { mode: 'no-cors' }).then(() => done(true), () => done(false));`, foreign.origin);
    assert.deepEqual(foreign.requests, ['/reachable']);

    await session.execute(`
      const [origin] = arguments;
      const frame = document.createElement('iframe');
      frame.id = 'e2e-foreign-frame';
      frame.src = origin + '/evil-frame.html';
      document.body.append(frame);
      const named = document.createElement('iframe');
      named.name = 'e2e-target';
      document.body.append(named);
      const link = document.createElement('a');
      link.href = origin + '/evil-link.html';
      link.target = 'e2e-target';
      document.body.append(link);
      link.click();
      window.open(origin + '/evil-window.html');
      const other = document.createElement('iframe');
      other.src = 'brassmoor://elsewhere/index.html';
      document.body.append(other);`,
      foreign.origin,
    );
    await sleep(1500);
    await session.execute(`const [origin] = arguments; window.location.href = origin + '/evil-top.html';`, foreign.origin);
    await sleep(1500);

    assert.deepEqual(foreign.requests, ['/reachable']);
    assert.equal(await session.url(), 'brassmoor://app/index.html');
    const info = await session.invoke('__test_window_info');
    assert.equal(info.value.visibleWindows, 1);
    assert.deepEqual(await session.invoke('__test_task_thread'), { ok: true, value: { onMainThread: false } });
  } finally {
    await foreign.close();
  }
});

test('a screenshot of the window is written to the build folder', async ({ session, outputDir }) => {
  await session.execute(`location.reload();`);
  await sleep(300);
  await session.waitForApp();
  await sleep(1000);  // let the first screen render
  const png = Buffer.from(await session.screenshot(), 'base64');
  assert.deepEqual(pngSize(png), { width: 1280, height: 800 });
  const file = path.join(outputDir, 'main-window.png');
  writeFileSync(file, png);
  console.log(`      screenshot: ${file}`);
});
