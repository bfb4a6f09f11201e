// What a spec file uses: test(name, fn), beforeAll(fn), afterAll(fn). Each spec file gets its
// own launch of the program (one WebDriver session), shared by its tests in order.
//
//   import { test } from '../lib/harness.mjs';
//   test('does a thing', async ({ session, outputDir, binary, restart }) => { ... });
//
// `session` is a Session (lib/webdriver.mjs) on the "main" window, already past waitForApp().
// `restart()` ends the program and starts it again (same HOME), answering the new session.

const registry = { tests: [], beforeAll: [], afterAll: [] };

export function test(name, fn) {
  registry.tests.push({ name, fn });
}

export function beforeAll(fn) {
  registry.beforeAll.push(fn);
}

export function afterAll(fn) {
  registry.afterAll.push(fn);
}

// Used by the runner: hands over what the last imported file registered, and clears it.
export function takeRegistered() {
  const taken = { tests: [...registry.tests], beforeAll: [...registry.beforeAll], afterAll: [...registry.afterAll] };
  registry.tests.length = 0;
  registry.beforeAll.length = 0;
  registry.afterAll.length = 0;
  return taken;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
