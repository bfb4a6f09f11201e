// A small W3C WebDriver client over fetch: just the commands the suite uses.

// The W3C web element identifier.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(command, status, body) {
    super(`${command} failed (${status}): ${body?.value?.error ?? ''} ${body?.value?.message ?? JSON.stringify(body)}`);
    this.name = 'WebDriverError';
    this.code = body?.value?.error;
  }
}

async function request(baseUrl, method, path, body, timeoutMs = 60_000) {
  const response = await fetch(`${baseUrl}${path}`, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const text = await response.text();
  let parsed = null;
  try {
    parsed = text === '' ? null : JSON.parse(text);
  } catch {
    parsed = { value: { error: 'bad response', message: text } };
  }
  if (!response.ok) throw new WebDriverError(`${method} ${path}`, response.status, parsed);
  return parsed?.value;
}

export class Session {
  constructor(baseUrl, id) {
    this.baseUrl = baseUrl;
    this.id = id;
  }

  static async create(baseUrl, binary, args = []) {
    const value = await request(baseUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(baseUrl, value.sessionId);
  }

  #call(method, path, body, timeoutMs) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  // Runs `script` (a function body) in the page; resolves with its return value.
  execute(script, ...args) {
    return this.#call('POST', '/execute/sync', { script, args });
  }

  // Runs `script` with a callback as its last argument; resolves with the value passed to it.
  executeAsync(script, ...args) {
    return this.#call('POST', '/execute/async', { script, args });
  }

  async setScriptTimeout(ms) {
    await this.#call('POST', '/timeouts', { script: ms });
  }

  url() {
    return this.#call('GET', '/url');
  }

  title() {
    return this.#call('GET', '/title');
  }

  windowRect() {
    return this.#call('GET', '/window/rect');
  }

  // Base64 PNG of the web view.
  screenshot() {
    return this.#call('GET', '/screenshot');
  }

  async findElement(css) {
    const value = await this.#call('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT_KEY];
  }

  click(elementId) {
    return this.#call('POST', `/element/${elementId}/click`, {});
  }

  sendKeys(elementId, text) {
    return this.#call('POST', `/element/${elementId}/value`, { text });
  }

  async delete() {
    try {
      await request(this.baseUrl, 'DELETE', `/session/${this.id}`, undefined, 15_000);
    } catch {
      // The program may already have gone; nothing to tidy.
    }
  }

  // Calls the desktop bridge from the page: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__BRASSMOOR_IPC__.invoke(command, args).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      command,
      args,
    );
  }

  // Polls `script` (a function body returning a value) until it is truthy.
  async waitFor(script, { timeoutMs = 15_000, intervalMs = 100, what = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const value = await this.execute(script).catch(() => null);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  }

  // The app is ready when the document has loaded and the bridge is there.
  waitForApp() {
    return this.waitFor(
      `return document.readyState === 'complete' && typeof window.__BRASSMOOR_IPC__?.invoke === 'function';`,
      { what: 'the application page' },
    );
  }
}

export async function driverStatus(baseUrl) {
  return request(baseUrl, 'GET', '/status', undefined, 2_000);
}
