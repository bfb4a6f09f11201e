// The tool roads in the real window: install Quarn from its card (progress, then Open, the
// files on disk), update it to a newer release from the Updates page (the old version
// folder goes), and open it (the stand-in scene tool runs in its install folder).
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { startSignedIn } from '../flows/account.mjs';
import { quarnBinaryFor, startDesktopHub } from '../flows/hub.mjs';
import { dataDir, launchLog, listDir, processesOf, readJson, registryFile, toolDir, until } from '../flows/machine.mjs';
import { forgetInstall } from '../flows/tools.mjs';
import {
  click,
  navigate,
  reloadPage,
  screenshot,
  waitForAttr,
  waitForGone,
  waitForHome,
  waitForTestId,
  waitForText,
} from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';

let hub;

beforeAll(async ({ session, binary }) => {
  hub = await startDesktopHub({ quarnPath: quarnBinaryFor(binary) });
  forgetInstall('quarn');
  await startSignedIn(session, hub);
});

afterAll(async () => {
  await hub?.close();
});

const RFC3339_SECONDS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/;

test('install Quarn from its card: a progress bar, then "Open"; the registry and the version folder on disk', async ({ session, outputDir }) => {
  await waitForAttr(session, 'tool-card-quarn', 'data-access-status', 'released');
  // A slow download keeps the bar on screen long enough to see it.
  await hub.control('delay-next', { path: '/downloads/*', ms: 1500 });
  await hub.clearRequests();
  await click(session, 'tool-install-quarn');

  await waitForAttr(session, 'tool-progress-quarn', 'role', 'progressbar');
  await waitForAttr(session, 'tool-progress-quarn', 'aria-label', 'Installing quarn');
  await waitForText(session, 'tool-progress-quarn', /^(Installing \d+%|Extracting\.\.\.)$/);
  await screenshot(session, outputDir, 'install-progress');

  await waitForTestId(session, 'tool-open-quarn');
  await waitForGone(session, 'tool-progress-quarn');
  await waitForText(session, 'chip-installed-quarn', 'Installed');
  await waitForGone(session, 'tool-update-quarn');

  const record = readJson(registryFile()).tools.quarn;
  assert.equal(record.version, '1.1.0');
  assert.equal(record.entry, 'bin/quarn');
  assert.match(record.installedAt, RFC3339_SECONDS);
  assert.deepEqual(listDir(toolDir('quarn')), ['1.1.0']);
  const installed = path.join(toolDir('quarn'), '1.1.0');
  assert.equal(readJson(path.join(installed, 'manifest.json')).entry, 'bin/quarn');
  assert.ok(statSync(path.join(installed, 'bin', 'quarn')).mode & 0o100, 'the tool is executable');
  assert.deepEqual(listDir(path.join(dataDir(), 'downloads')), [], 'the bundle zip is deleted');

  const asked = (await hub.requests()).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.ok(asked.includes('POST /api/tools/quarn/download 200'), asked.join('\n'));
  assert.ok(asked.includes('GET /downloads/tools/quarn/1.1.0/quarn-1.1.0.zip 200'), asked.join('\n'));
});

test('a newer release offers Update; updating from the Updates page leaves only the new version folder', async ({ session, outputDir }) => {
  await hub.control('tools/quarn/releases', { version: '1.2.0' });
  await reloadPage(session); // the catalog is read when the session starts
  await waitForHome(session);
  await waitForTestId(session, 'tool-update-quarn');
  await waitForText(session, 'nav-badge-updates', '1');

  await navigate(session, 'updates');
  await waitForText(session, 'update-versions-quarn', '1.1.0 installed · 1.2.0 available');
  await screenshot(session, outputDir, 'updates');
  await hub.control('delay-next', { path: '/downloads/*', ms: 800 });
  await click(session, 'update-button-quarn');
  await waitForTestId(session, 'tool-progress-quarn');
  await waitForText(session, 'updates-empty', 'Everything is up to date.');
  await waitForGone(session, 'nav-badge-updates');

  assert.equal(readJson(registryFile()).tools.quarn.version, '1.2.0');
  assert.deepEqual(listDir(toolDir('quarn')), ['1.2.0'], 'the 1.1.0 folder is removed');

  await navigate(session, 'home');
  await waitForTestId(session, 'tool-open-quarn');
  await waitForGone(session, 'tool-update-quarn');
});

test('Open starts the stand-in scene tool in its install folder, with its launch log', async ({ session, outputDir }) => {
  const installDir = path.join(toolDir('quarn'), '1.2.0');
  const program = path.join(installDir, 'bin', 'quarn');
  await click(session, 'tool-open-quarn');

  const [launched] = await until(() => {
    const found = processesOf(program);
    return found.length > 0 && found;
  }, `a running ${program}`);
  assert.equal(launched.cwd, installDir);
  assert.deepEqual(launched.args.slice(1), [], 'opened without a file');

  const launches = path.join(installDir, 'quarn-launches.log');
  await until(() => existsSync(launches) && readFileSync(launches, 'utf8').includes('(no file)'), 'the stand-in\'s launch record');
  await until(
    () => existsSync(launchLog('quarn')) && readFileSync(launchLog('quarn'), 'utf8').includes('quarn stand-in: opened (no file)'),
    `the launch log ${launchLog('quarn')}`,
  );
  await waitForGone(session, 'tool-install-error-quarn');
  await screenshot(session, outputDir, 'home-installed');
});
