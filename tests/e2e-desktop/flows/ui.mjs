// Screen helpers for the user-road specs: find things by their data-testid, wait on what the
// page shows (never on time), click and type through WebDriver so the page gets real input.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// Each wait ends as soon as the page shows what it waits for; the ceiling is for a machine
// with two busy cores, where signing in and the first screen take far longer than here.
export const STEP_TIMEOUT_MS = 60_000;

export const byTestId = (id) => `[data-testid="${id}"]`;

const describe = (expected) => (expected instanceof RegExp ? String(expected) : JSON.stringify(expected));

// Polls `probe` (a page function body over `arguments[0]` = the argument) until `accept`
// holds for its answer; the failure names what was awaited and the last answer seen.
async function poll(session, probe, arg, accept, what, timeoutMs = STEP_TIMEOUT_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await session.execute(probe, arg);
      if (accept(last)) return last;
    } catch (error) {
      last = `(script failed: ${error.message})`;
    }
    if (Date.now() > deadline) {
      const page = await pageSummary(session);
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; last seen: ${JSON.stringify(last)}\n${page}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// What the window shows, for failure messages: the screens' test ids and the first words.
export async function pageSummary(session) {
  try {
    const { ids, text } = await session.execute(`
      const ids = [...document.querySelectorAll('[data-testid]')].map((el) => el.dataset.testid);
      return { ids: ids.slice(0, 40), text: document.body.innerText.replace(/\\s+/g, ' ').slice(0, 400) };`);
    return `page test ids: ${ids.join(' ')}\npage text: ${text}`;
  } catch (error) {
    return `(the page could not be read: ${error.message})`;
  }
}

const ELEMENT_STATE = `
  const el = document.querySelector(arguments[0].css);
  if (!el) return null;
  const rect = el.getBoundingClientRect();
  return {
    text: el.textContent.replace(/\\s+/g, ' ').trim(),
    value: 'value' in el ? el.value : null,
    disabled: !!el.disabled,
    visible: rect.width > 0 && rect.height > 0,
    attr: arguments[0].attr ? el.getAttribute(arguments[0].attr) : null,
  };`;

// Waits until the element is there (and, by default, laid out); answers its state.
export function waitForTestId(session, id, { timeoutMs, visible = true } = {}) {
  return poll(session, ELEMENT_STATE, { css: byTestId(id) }, (s) => s && (!visible || s.visible), `[data-testid=${id}]`, timeoutMs);
}

export function waitForGone(session, id, { timeoutMs } = {}) {
  return poll(session, `return !document.querySelector(arguments[0]);`, byTestId(id), Boolean, `[data-testid=${id}] to go`, timeoutMs);
}

const matches = (actual, expected) =>
  typeof actual === 'string' && (expected instanceof RegExp ? expected.test(actual) : actual === expected);

// The element's text (white space collapsed) equals `expected`, or matches it when a RegExp.
export async function waitForText(session, id, expected, { timeoutMs } = {}) {
  const state = await poll(
    session,
    ELEMENT_STATE,
    { css: byTestId(id) },
    (s) => s && matches(s.text, expected),
    `[data-testid=${id}] to read ${describe(expected)}`,
    timeoutMs,
  );
  return state.text;
}

export async function waitForAttr(session, id, attr, expected, { timeoutMs } = {}) {
  const state = await poll(
    session,
    ELEMENT_STATE,
    { css: byTestId(id), attr },
    (s) => s && matches(s.attr, expected),
    `[data-testid=${id}] ${attr}=${describe(expected)}`,
    timeoutMs,
  );
  return state.attr;
}

export async function waitForValue(session, id, expected, { timeoutMs } = {}) {
  const state = await poll(
    session,
    ELEMENT_STATE,
    { css: byTestId(id) },
    (s) => s && matches(s.value, expected),
    `[data-testid=${id}] to hold ${describe(expected)}`,
    timeoutMs,
  );
  return state.value;
}

// Waits for one of several test ids; answers the first that shows.
export async function waitForAny(session, ids, { timeoutMs } = {}) {
  const found = await poll(
    session,
    `for (const id of arguments[0]) { if (document.querySelector('[data-testid="' + id + '"]')) return id; } return null;`,
    ids,
    Boolean,
    `any of ${ids.join(', ')}`,
    timeoutMs,
  );
  return found;
}

// A real click (WebDriver moves the pointer there), once the element is shown and enabled.
export async function click(session, id, { timeoutMs } = {}) {
  await poll(session, ELEMENT_STATE, { css: byTestId(id) }, (s) => s && s.visible && !s.disabled, `[data-testid=${id}] to be clickable`, timeoutMs);
  const element = await session.findElement(byTestId(id));
  await session.click(element);
}

// Empties a field and types `text` into it with real key presses.
export async function typeInto(session, id, text) {
  await waitForTestId(session, id);
  const element = await session.findElement(byTestId(id));
  await elementCommand(session, element, 'clear');
  await session.sendKeys(element, text);
}

async function elementCommand(session, element, command) {
  const response = await fetch(`${session.baseUrl}/session/${session.id}/element/${element}/${command}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: '{}',
  });
  if (!response.ok) throw new Error(`element ${command} failed: ${response.status} ${await response.text()}`);
}

// Reloads the page and waits for the new document (the old one is told apart by a mark).
export async function reloadPage(session) {
  await session.execute(`window.__e2eOldPage = true; location.reload();`);
  await poll(
    session,
    `return !window.__e2eOldPage && document.readyState === 'complete' && typeof window.__BRASSMOOR_IPC__?.invoke === 'function';`,
    null,
    Boolean,
    'the reloaded page',
  );
}

// The signed-in shell on its home page.
export async function waitForHome(session) {
  await waitForTestId(session, 'app-shell');
  await waitForAttr(session, 'nav-item-home', 'aria-current', 'page');
}

export async function navigate(session, page) {
  await click(session, `nav-item-${page}`);
  await waitForTestId(session, `content-${page}`);
}

// A screenshot of the web view into <outputDir>/screens/<name>.png; answers the file.
export async function screenshot(session, outputDir, name) {
  // Two frames, so the last change is painted.
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
  const dir = path.join(outputDir, 'screens');
  mkdirSync(dir, { recursive: true });
  const file = path.join(dir, `${name}.png`);
  writeFileSync(file, Buffer.from(await session.screenshot(), 'base64'));
  return file;
}
