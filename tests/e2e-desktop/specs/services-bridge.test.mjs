// The shell's services in the real window: application version, the HTTP client and its URL
// scope, the URL opener (its scope, and link clicks handed to the system handler), the update
// check against a local HTTPS release endpoint, and the permission table's refusals.
//
// Needs the automation build configured with
//   -DBRASSMOOR_RELEASE_ENDPOINT_ORIGIN=https://localhost:<port>
// (its BRASSMOOR_TEST_CA_FILE, made in the build folder, signs the endpoint's certificate),
// and ports 3001 (the development API the HTTP scope admits) and <port> free on loopback.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync, rmSync } from 'node:fs';
import path from 'node:path';

import { pageFetch } from '../flows/page-http.mjs';
import { afterAll, beforeAll, sleep, test } from '../lib/harness.mjs';
import { startHub } from '../../../testing/hub/src/server.js';

const API = 'http://localhost:3001';
let apiHub;
let releaseHub;
let releaseSettings;
let recordFile;

function cmakeCache(binary) {
  for (let dir = path.dirname(binary); dir !== path.dirname(dir); dir = path.dirname(dir)) {
    const file = path.join(dir, 'CMakeCache.txt');
    if (existsSync(file)) {
      const values = {};
      for (const line of readFileSync(file, 'utf8').split('\n')) {
        const match = /^([A-Z_]+):[A-Z]+=(.*)$/.exec(line);
        if (match) values[match[1]] = match[2];
      }
      return values;
    }
  }
  throw new Error(`no CMakeCache.txt above ${binary}`);
}

// A .desktop handler in the session's own XDG folders that records every URL it is given.
function installRecordingHandler() {
  const dataHome = process.env.XDG_DATA_HOME;
  const configHome = process.env.XDG_CONFIG_HOME;
  assert.ok(dataHome && configHome, 'run under scripts/test-session.sh (private XDG folders)');
  const dir = path.join(dataHome, 'brassmoor-e2e-opener');
  mkdirSync(dir, { recursive: true });
  mkdirSync(path.join(dataHome, 'applications'), { recursive: true });
  mkdirSync(configHome, { recursive: true });
  recordFile = path.join(dir, 'opened.txt');
  rmSync(recordFile, { force: true });
  const script = path.join(dir, 'record.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${recordFile}'\n`);
  chmodSync(script, 0o755);
  const schemes = ['http', 'https', 'mailto', 'tel'];
  writeFileSync(
    path.join(dataHome, 'applications', 'brassmoor-e2e-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec=${script} %u\n` +
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join('')}\n`,
  );
  writeFileSync(
    path.join(configHome, 'mimeapps.list'),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=brassmoor-e2e-recorder.desktop`).join('\n')}\n`,
  );
}

function recorded() {
  return existsSync(recordFile) ? readFileSync(recordFile, 'utf8').split('\n').filter(Boolean) : [];
}

async function waitForRecorded(count) {
  for (let i = 0; i < 100 && recorded().length < count; i++) await sleep(50);
  return recorded();
}

async function setRelease(release) {
  const response = await fetch(`${releaseHub.url}/__hub/release`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(release),
  });
  assert.equal(response.status, 200);
}

async function startReleaseHub() {
  releaseHub = await startHub({ port: 0, httpsPort: releaseSettings.port, cert: releaseSettings.cert, key: releaseSettings.key });
}

// What the desktop bridge's checkForUpdates makes of the updater's answer.
async function checkForUpdates(session) {
  const answer = await session.invoke('plugin:updater|check', {});
  if (!answer.ok) return { status: 'error', message: String(answer.error) };
  if (answer.value === null) return { status: 'up-to-date' };
  return { status: 'available', version: answer.value.version };
}

beforeAll(async ({ binary }) => {
  const cache = cmakeCache(binary);
  const origin = new URL(cache.BRASSMOOR_RELEASE_ENDPOINT_ORIGIN);
  assert.ok(
    ['localhost', '127.0.0.1'].includes(origin.hostname),
    'configure the automation build with BRASSMOOR_RELEASE_ENDPOINT_ORIGIN=https://localhost:<port>',
  );
  const tls = path.dirname(cache.BRASSMOOR_TEST_CA_FILE);
  releaseSettings = { origin: origin.origin, port: Number(origin.port || 443), cert: path.join(tls, 'localhost.pem'), key: path.join(tls, 'localhost-key.pem') };
  apiHub = await startHub({ port: 3001 });
  await startReleaseHub();
  installRecordingHandler();
});

afterAll(async () => {
  await apiHub?.close();
  await releaseHub?.close();
});

test('plugin:app|version answers "0.1.9", and the other application facts', async ({ session }) => {
  assert.deepEqual(await session.invoke('plugin:app|version'), { ok: true, value: '0.1.9' });
  assert.deepEqual(await session.invoke('plugin:app|name'), { ok: true, value: 'Brassmoor Launcher' });
  assert.deepEqual(await session.invoke('plugin:app|identifier'), { ok: true, value: 'studio.brassmoor.launcher' });
});

test('commands outside the table are refused by the ACL; granted ones without a body are not found', async ({ session }) => {
  for (const command of ['plugin:dialog|message', 'plugin:dialog|save', 'plugin:opener|open_path', 'plugin:window|set_title', 'plugin:app|app_hide', 'plugin:log|log']) {
    assert.deepEqual(await session.invoke(command, {}), { ok: false, error: `Command ${command} not allowed by ACL`, type: 'string' }, command);
  }
  for (const command of ['plugin:updater|download_and_install', 'plugin:menu|new', 'plugin:event|listen', 'plugin:tray|new']) {
    assert.deepEqual(await session.invoke(command, {}), { ok: false, error: `Command ${command} not found`, type: 'string' }, command);
  }
});

test('the window and web-view queries describe the one window', async ({ session }) => {
  assert.deepEqual(await session.invoke('plugin:window|get_all_windows'), { ok: true, value: ['main'] });
  assert.deepEqual(await session.invoke('plugin:window|title', { label: 'main' }), { ok: true, value: 'Brassmoor Launcher' });
  const size = await session.invoke('plugin:window|inner_size', { label: 'main' });
  const scale = await session.invoke('plugin:window|scale_factor', { label: 'main' });
  assert.deepEqual(size.value, { width: 1280 * scale.value, height: 800 * scale.value });
  assert.deepEqual(await session.invoke('plugin:window|is_resizable'), { ok: true, value: true });
  assert.deepEqual(await session.invoke('plugin:window|title', { label: 'other' }), { ok: false, error: 'window not found: other', type: 'string' });
  assert.deepEqual(await session.invoke('plugin:webview|get_all_webviews'), { ok: true, value: [{ label: 'main', windowLabel: 'main' }] });
  const view = await session.invoke('plugin:webview|webview_size');
  assert.deepEqual(view.value, size.value);
});

test('httpFetch to the development API on port 3001 goes out, and a 401 resolves normally', async ({ session }) => {
  const answer = await pageFetch(session, `${API}/api/auth/me`, { headers: { authorization: 'Bearer nobody' } });
  assert.equal(answer.ok, true, answer.error);
  assert.equal(answer.status, 401);
  assert.equal(answer.statusText, 'Unauthorized');
  assert.equal(answer.url, `${API}/api/auth/me`);
  assert.equal(typeof JSON.parse(answer.text), 'object');
  const log = await (await fetch(`${apiHub.url}/__hub/requests`)).json();
  assert.ok(JSON.stringify(log).includes('/api/auth/me'), 'the hub saw the request');
});

test('httpFetch outside the scope is refused with the scope text', async ({ session }) => {
  for (const url of ['http://localhost:5173/', 'http://127.0.0.1:3001/api/auth/me', `${releaseSettings.origin}/hub/latest.json`]) {
    const answer = await pageFetch(session, url);
    assert.deepEqual(answer, { ok: false, error: `url not allowed on the configured scope: ${url}` }, url);
  }
});

test('open_url refuses file and ftp URLs with its text, and hands https and mailto to the system', async ({ session }) => {
  for (const url of ['file:///etc/passwd', 'ftp://files.example.test/a.zip']) {
    assert.deepEqual(await session.invoke('plugin:opener|open_url', { url }), { ok: false, error: `Not allowed to open url ${url}`, type: 'string' });
  }
  const before = recorded().length;
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'https://brassmoor.studio/help' }), { ok: true, value: null });
  assert.deepEqual(await session.invoke('plugin:opener|open_url', { url: 'mailto:support@brassmoor.studio' }), { ok: true, value: null });
  const lines = await waitForRecorded(before + 2);
  assert.deepEqual(lines.slice(before).sort(), ['https://brassmoor.studio/help', 'mailto:support@brassmoor.studio']);
});

test('a click on a target="_blank" link goes to the system handler; a plain external link goes nowhere', async ({ session }) => {
  await session.execute(`
    for (const [id, target] of [['e2e-blank-link', '_blank'], ['e2e-plain-link', '']]) {
      const link = document.createElement('a');
      link.id = id;
      link.textContent = id;
      link.href = 'https://brassmoor.studio/' + id;
      if (target) link.target = target;
      link.style.cssText = 'position:fixed;top:' + (id === 'e2e-blank-link' ? 10 : 60) + 'px;left:10px;z-index:99999;background:#fff;padding:8px';
      document.body.appendChild(link);
    }`);
  const before = recorded().length;
  await session.click(await session.findElement('#e2e-blank-link'));
  const lines = await waitForRecorded(before + 1);
  assert.deepEqual(lines.slice(before), ['https://brassmoor.studio/e2e-blank-link']);

  await session.click(await session.findElement('#e2e-plain-link'));
  await sleep(500);
  assert.equal(recorded().length, before + 1, 'a plain click is not handed over');
  assert.equal(await session.url(), 'brassmoor://app/index.html');
  await session.execute(`document.getElementById('e2e-blank-link').remove(); document.getElementById('e2e-plain-link').remove();`);
});

test('checkForUpdates: up-to-date for 0.1.9, available for 0.1.10, the platform error for another target only', async ({ session }) => {
  await setRelease({ version: '0.1.9', targets: ['linux-x86_64', 'windows-x86_64'] });
  assert.deepEqual(await checkForUpdates(session), { status: 'up-to-date' });
  await setRelease({ version: '0.1.10' });
  assert.deepEqual(await checkForUpdates(session), { status: 'available', version: '0.1.10' });
  await setRelease({ version: '0.1.10', targets: ['windows-x86_64'] });
  assert.deepEqual(await checkForUpdates(session), {
    status: 'error',
    message: 'the platform `linux-x86_64` was not found in the response `platforms` object',
  });
});

test('checkForUpdates with the release endpoint unreachable gives status "error"', async ({ session }) => {
  await releaseHub.close();
  releaseHub = null;
  const result = await checkForUpdates(session);
  assert.equal(result.status, 'error');
  assert.match(result.message, /^could not fetch the release manifest from https:\/\/(localhost|127\.0\.0\.1):\d+\/hub\/latest\.json: /);
  await startReleaseHub();
});
