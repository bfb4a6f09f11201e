// The settings page's update check in the real window: the shell's updater reads the hub's
// release manifest over HTTPS at the endpoint compiled into the automation build (its
// certificate signed by the build's test CA), and the page shows what it found.
import assert from 'node:assert/strict';

import { startSignedIn } from '../flows/account.mjs';
import { releaseEndpointFor, startDesktopHub } from '../flows/hub.mjs';
import { click, navigate, screenshot, waitForText } from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';

let hub;
let endpoint;

beforeAll(async ({ session, binary }) => {
  endpoint = releaseEndpointFor(binary);
  hub = await startDesktopHub({ https: endpoint });
  await startSignedIn(session, hub);
  await navigate(session, 'settings');
});

afterAll(async () => {
  await hub?.close();
});

async function checkNow(session) {
  await click(session, 'settings-check-updates');
}

test('with the current version published the launcher is up to date', async ({ session, outputDir }) => {
  await waitForText(session, 'settings-page', /Launcher updates/);
  await hub.clearRequests();
  // A slow answer keeps the running state on screen.
  await hub.control('delay-next', { path: '/hub/latest.json', ms: 600 });
  await checkNow(session);
  await waitForText(session, 'settings-check-updates', 'Checking...');
  await waitForText(session, 'settings-update-status', 'The launcher is up to date.');
  await waitForText(session, 'settings-check-updates', 'Check for updates');
  const asked = (await hub.requests('/hub/')).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.deepEqual(asked, ['GET /hub/latest.json 200']);
  await screenshot(session, outputDir, 'settings');
});

test('a newer release is announced with its version', async ({ session }) => {
  await hub.control('release', { version: '0.2.0' });
  await checkNow(session);
  await waitForText(session, 'settings-update-status', 'Version 0.2.0 is available.');
});

test('a failing endpoint shows the updater\'s message', async ({ session }) => {
  await hub.control('fail-next', { path: '/hub/latest.json', status: 503 });
  await checkNow(session);
  await waitForText(
    session,
    'settings-update-status',
    `Could not check for updates: the release endpoint ${endpoint.origin}/hub/latest.json answered 503 Service Unavailable`,
  );
});
