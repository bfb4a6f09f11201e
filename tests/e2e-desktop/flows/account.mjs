// Getting the program to a known account state quickly, for specs whose road starts after
// signing in (the sign-in road itself is walked through the screens in 50-account).
import { rmSync } from 'node:fs';

import { snapshotFile } from './machine.mjs';
import { reloadPage, waitForHome, waitForTestId } from './ui.mjs';

// Forgets any account of an earlier spec (token and snapshot) and shows the sign-in screen.
export async function startSignedOut(session) {
  for (const [command, key] of [['secret_delete', 'api-token'], ['cache_delete', 'session-snapshot']]) {
    const answer = await session.invoke(command, { key });
    if (!answer.ok) throw new Error(`${command} ${key} failed: ${answer.error}`);
  }
  rmSync(snapshotFile(), { force: true });
  await reloadPage(session);
  await waitForTestId(session, 'auth-screen');
}

// A fresh verified hub user whose token the program finds stored, as after a sign-in on an
// earlier run; the page is reloaded and signed in. Answers the seeded user.
export async function startSignedIn(session, hub, fields = {}) {
  const seeded = await hub.seedUser(fields);
  const stored = await session.invoke('secret_set', { key: 'api-token', value: seeded.accessToken });
  if (!stored.ok) throw new Error(`storing the token failed: ${stored.error}`);
  await reloadPage(session);
  await waitForHome(session);
  return seeded;
}
