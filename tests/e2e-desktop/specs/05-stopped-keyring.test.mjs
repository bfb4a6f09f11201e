// A keyring that stops answering (its daemon SIGSTOPped, on a D-Bus session of its own): the
// start, the sign-in and the sign-out still reach their next screen within a few seconds each,
// not after D-Bus's 25 s call limit twice over; once the daemon runs again, secrets work again.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { startDesktopHub } from '../flows/hub.mjs';
import { until } from '../flows/machine.mjs';
import { click, typeInto, waitForHome, waitForTestId, waitForText } from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';
import { startOwnProgram } from '../lib/own-program.mjs';

const execFileAsync = promisify(execFile);

// Generous for a busy machine; each step took about 50 s before.
const STEP_CEILING_MS = 25_000;

let hub;

beforeAll(async () => {
  hub = await startDesktopHub();
});

afterAll(async () => {
  await hub?.close();
});

// A private bus with an unlocked login keyring: {env, keyring, close}.
async function startOwnKeyring(home) {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let address = '';
  bus.stdout.on('data', (chunk) => (address += chunk));
  await until(() => address.includes('\n'), 'the private bus', 10_000);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address.trim(), HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config') };
  delete env.GNOME_KEYRING_CONTROL;
  delete env.BRASSMOOR_IN_TEST_SESSION;
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env, stdio: ['pipe', 'ignore', 'ignore'] });
  keyring.stdin.end('e2e-pass');
  await until(async () => {
    const { stdout } = await execFileAsync('dbus-send', [`--bus=${env.DBUS_SESSION_BUS_ADDRESS}`, '--print-reply',
      '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
      'string:org.freedesktop.secrets']);
    return stdout.includes('boolean true');
  }, 'gnome-keyring to serve the private bus', 20_000);
  return {
    env,
    keyring,
    close() {
      keyring.kill('SIGCONT');
      keyring.kill('SIGTERM');
      bus.kill('SIGTERM');
    },
  };
}

async function timed(what, step) {
  const started = Date.now();
  await step();
  const took = Date.now() - started;
  console.log(`      ${what}: ${took} ms with the keyring stopped`);
  assert.ok(took < STEP_CEILING_MS, `${what} took ${took} ms`);
}

test('with the keyring stopped, start, sign-in and sign-out each reach their next screen', async ({ binary, outputDir }) => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'brassmoor-e2e-keyring-'));
  let own;
  let program;
  try {
    own = await startOwnKeyring(home);
    const user = await hub.seedUser();
    own.keyring.kill('SIGSTOP');

    // The page asks for the stored token first; the answer is the keyring's error.
    await timed('start to the sign-in screen', async () => {
      program = await startOwnProgram({ binary, outputDir, name: 'stopped-keyring', env: own.env });
      await waitForTestId(program.session, 'auth-screen', { timeoutMs: 2 * STEP_CEILING_MS });
    });
    const { session } = program;

    await typeInto(session, 'auth-email', user.email);
    await typeInto(session, 'auth-password', user.password);
    await timed('sign-in to the home page', async () => {
      await click(session, 'auth-submit');
      await waitForHome(session);
    });
    await waitForText(session, 'topbar-user-button', /Mara Quill/);

    await click(session, 'topbar-user-button');
    await timed('sign-out to the sign-in screen', async () => {
      await click(session, 'topbar-sign-out');
      await waitForTestId(session, 'auth-screen', { timeoutMs: 2 * STEP_CEILING_MS });
    });

    // Running again, the daemon answers the next calls; the failed store never reached it.
    own.keyring.kill('SIGCONT');
    const answer = await until(async () => {
      const got = await session.invoke('secret_get', { key: 'api-token' });
      return got.ok ? got : null;
    }, 'secret_get to work again', 60_000);
    assert.deepEqual(answer, { ok: true, value: null });
    assert.deepEqual(await session.invoke('secret_set', { key: 'api-token', value: 'after' }), { ok: true, value: null });
    assert.deepEqual(await session.invoke('secret_get', { key: 'api-token' }), { ok: true, value: 'after' });
  } finally {
    await program?.close();
    own?.close();
    rmSync(home, { recursive: true, force: true });
  }
});
