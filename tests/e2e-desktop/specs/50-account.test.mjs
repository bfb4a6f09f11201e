// The account roads in the real window against the hub stub: create an account, verify it,
// be signed in (token in the Secret Service, snapshot in the cache folder); start offline
// from the snapshot; Retry once the hub is back; sign out and sign in again.
import assert from 'node:assert/strict';
import { existsSync, rmSync } from 'node:fs';

import { startSignedOut } from '../flows/account.mjs';
import { startDesktopHub } from '../flows/hub.mjs';
import { lookupSecret, readJson, snapshotFile } from '../flows/machine.mjs';
import {
  click,
  reloadPage,
  screenshot,
  typeInto,
  waitForAttr,
  waitForGone,
  waitForHome,
  waitForTestId,
  waitForText,
  waitForValue,
} from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';

const account = {
  displayName: 'Ada Brightwater',
  email: `ada-${Date.now()}@example.test`,
  password: 'copper-kettle-42',
};

let hub;

beforeAll(async ({ session }) => {
  hub = await startDesktopHub();
  await startSignedOut(session);
});

afterAll(async () => {
  await hub?.close();
});

async function tokenUser(token) {
  const response = await fetch(`${hub.directUrl}/api/auth/me`, { headers: { authorization: `Bearer ${token}` } });
  return response.ok ? (await response.json()).user : null;
}

test('create an account, verify the e-mail, and be signed in with the token stored', async ({ session, outputDir }) => {
  await waitForAttr(session, 'auth-tab-sign-in', 'aria-pressed', 'true');
  await screenshot(session, outputDir, 'sign-in');
  await click(session, 'auth-tab-sign-up');
  await waitForText(session, 'auth-submit', 'Create account');
  await typeInto(session, 'auth-display-name', account.displayName);
  await typeInto(session, 'auth-email', account.email);
  await typeInto(session, 'auth-password', account.password);
  await click(session, 'auth-submit');

  // The hub sends the code with the sign-up answer, so the form has it filled in.
  await waitForTestId(session, 'auth-check-email');
  await waitForValue(session, 'auth-verification-token', /\S/);
  assert.equal(await lookupSecret('api-token'), null, 'no token before the account is verified');
  await click(session, 'auth-verify-submit');

  await waitForHome(session);
  await waitForText(session, 'home-welcome', /Welcome back, Ada\./);
  await waitForText(session, 'topbar-user-button', /Ada Brightwater/);
  await waitForGone(session, 'topbar-offline');
  await screenshot(session, outputDir, 'home');

  const token = await lookupSecret('api-token');
  assert.ok(token, 'the Secret Service holds the api-token');
  assert.equal((await tokenUser(token))?.email, account.email, 'the stored token is the signed-in user\'s');

  const snapshot = readJson(snapshotFile());
  assert.equal(snapshot.user.email, account.email);
  assert.equal(snapshot.user.displayName, account.displayName);
  assert.deepEqual(snapshot.catalog.map((tool) => tool.slug).sort(), ['pallix', 'quarn', 'velloc']);
  assert.match(snapshot.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

  const auth = (await hub.requests('/api/auth/')).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.deepEqual(
    auth.filter((line) => !line.startsWith('GET /api/auth/me')),
    ['POST /api/auth/signup 201', 'POST /api/auth/verify-email 200', 'POST /api/auth/login 200'],
  );
});

test('a restart with the hub down starts offline from the snapshot, with the "Offline" chip', async (context) => {
  await hub.goOffline();
  const session = await context.restart();
  await waitForHome(session);
  await waitForText(session, 'topbar-offline', 'Offline');
  await waitForAttr(session, 'topbar-offline', 'title', 'Showing your last known account state');
  await waitForText(session, 'topbar-user-button', /Ada Brightwater/);
  await waitForText(session, 'home-welcome', /Welcome back, Ada\./);
  assert.ok(await lookupSecret('api-token'), 'the token stays stored while offline');
  await screenshot(session, context.outputDir, 'home-offline');
});

test('without a snapshot the sign-in screen says the hub is unreachable; Retry signs in once it is back', async ({ session }) => {
  rmSync(snapshotFile(), { force: true });
  await reloadPage(session);
  await waitForText(
    session,
    'auth-offline-notice',
    /The Brassmoor API is unreachable\. You can retry, or sign in once it is back\./,
  );

  await hub.goOnline();
  await click(session, 'auth-retry');
  await waitForHome(session);
  await waitForGone(session, 'topbar-offline');
  await waitForText(session, 'topbar-user-button', /Ada Brightwater/);
  assert.equal(readJson(snapshotFile()).user.email, account.email, 'the snapshot is written again');
});

test('sign out deletes the token and the snapshot; a wrong password is refused, the right one signs in', async ({ session }) => {
  await click(session, 'topbar-user-button');
  await waitForText(session, 'topbar-user-menu', new RegExp(account.email.replace(/[.]/g, '\\.')));
  await click(session, 'topbar-sign-out');
  await waitForTestId(session, 'auth-screen');
  assert.equal(await lookupSecret('api-token'), null, 'the api-token secret is deleted');
  assert.equal(existsSync(snapshotFile()), false, 'the snapshot is deleted');

  await typeInto(session, 'auth-email', account.email);
  await typeInto(session, 'auth-password', 'not-the-password');
  await click(session, 'auth-submit');
  await waitForText(session, 'auth-error', 'Email or password is incorrect.');
  assert.equal(await lookupSecret('api-token'), null);

  await typeInto(session, 'auth-password', account.password);
  await click(session, 'auth-submit');
  await waitForHome(session);
  const token = await lookupSecret('api-token');
  assert.equal((await tokenUser(token))?.email, account.email);
  assert.ok(existsSync(snapshotFile()));
});
