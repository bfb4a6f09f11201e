// The web view keeps a persistent profile under the per-user data folder: what the page
// stores survives a restart of the program.
import assert from 'node:assert/strict';

import { test } from '../lib/harness.mjs';

test('local storage survives a restart', async (context) => {
  const stamp = `kept-${Date.now()}`;
  await context.session.execute(`localStorage.setItem('e2e-profile', arguments[0]);`, stamp);
  const session = await context.restart();
  assert.equal(await session.execute(`return localStorage.getItem('e2e-profile');`), stamp);
});
