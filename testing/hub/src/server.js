// The hub's HTTP(S) listeners and request pipeline: CORS, the request log,
// injected delays and failures, then the route table.
import { readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { accountFile, ensureDemoAccount } from './account-file.js';
import { authRoutes } from './api-auth.js';
import { MAX_UPLOAD_BYTES, showcaseRoutes } from './api-showcase.js';
import { toolRoutes } from './api-tools.js';
import { BundleBuilder } from './bundle-builder.js';
import { controlRoutes } from './controls.js';
import { HubError, publicBaseUrl, readBody, sendBytes, sendError, sendJson, setCorsHeaders } from './http-io.js';
import { createHubState, REQUEST_LOG_LIMIT, takeRule } from './hub-state.js';
import { releaseRoutes } from './release-manifest.js';
import { buildShowcaseFiles } from './showcase-week.js';

const JSON_BODY_LIMIT = 1024 * 1024;
const CONTROL_PREFIX = '/__hub/';

// "/a/:name/b" and "/a/*rest" into a matcher answering the decoded parameters.
function compileRoute([method, pattern, handler]) {
  const names = [];
  const source = pattern
    .split('/')
    .map((part) => {
      if (part.startsWith(':')) {
        names.push(part.slice(1));
        return '([^/]+)';
      }
      if (part.startsWith('*')) {
        names.push(part.slice(1));
        return '(.+)';
      }
      return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    })
    .join('/');
  const regex = new RegExp(`^${source}$`);
  return {
    method,
    handler,
    match(path) {
      const m = regex.exec(path);
      if (!m) return null;
      try {
        return Object.fromEntries(names.map((n, i) => [n, decodeURIComponent(m[i + 1])]));
      } catch {
        return null;
      }
    },
  };
}

const ROUTES = [...authRoutes, ...toolRoutes, ...showcaseRoutes, ...releaseRoutes, ...controlRoutes].map(compileRoute);

function findRoute(method, path) {
  let pathKnown = false;
  for (const route of ROUTES) {
    const params = route.match(path);
    if (!params) continue;
    pathKnown = true;
    if (route.method === method || (method === 'HEAD' && route.method === 'GET')) return { route, params };
  }
  return { pathKnown };
}

// Tokens must never show up in the log the controls hand out.
function loggedHeaders(headers) {
  const out = { ...headers };
  if (typeof out.authorization === 'string') {
    const scheme = out.authorization.trim().split(/\s+/)[0];
    out.authorization = `${scheme} [redacted]`;
  }
  if (out.cookie !== undefined) out.cookie = '[redacted]';
  return out;
}

function sendResult(res, result) {
  for (const [name, value] of Object.entries(result.headers ?? {})) res.setHeader(name, value);
  if (result.json !== undefined) sendJson(res, result.status, result.json);
  else if (result.bytes !== undefined) sendBytes(res, result.status, result.contentType, result.bytes);
  else {
    res.writeHead(result.status, { 'content-length': 0 });
    res.end();
  }
}

function sendInjectedFailure(res, rule) {
  if (rule.body !== undefined) {
    sendBytes(res, rule.status, rule.contentType, Buffer.from(rule.body, 'utf8'));
  } else {
    sendError(res, rule.status, rule.code, rule.message);
  }
}

export function createRequestHandler(hub, listener) {
  return async (req, res) => {
    setCorsHeaders(res);
    const url = new URL(req.url, 'http://hub.invalid');
    const path = url.pathname;
    const method = req.method.toUpperCase();
    const isControl = path.startsWith(CONTROL_PREFIX);

    const cap = method === 'PUT' && path.startsWith('/uploads/') ? MAX_UPLOAD_BYTES : JSON_BODY_LIMIT;
    let body;
    let bodySize;
    try {
      ({ bytes: body, size: bodySize } = await readBody(req, cap));
    } catch {
      return; // the client went away mid-body
    }

    let entry = null;
    if (!isControl) {
      const state = hub.state;
      entry = {
        seq: ++state.requestSeq,
        time: new Date().toISOString(),
        method,
        path,
        query: url.search,
        headers: loggedHeaders(req.headers),
        bodyBytes: bodySize,
        status: null,
      };
      state.requestLog.push(entry);
      if (state.requestLog.length > REQUEST_LOG_LIMIT) state.requestLog.splice(0, state.requestLog.length - REQUEST_LOG_LIMIT);
      res.on('finish', () => {
        entry.status = res.statusCode;
      });
    }

    if (method === 'OPTIONS') {
      res.writeHead(204, { 'content-length': 0 });
      res.end();
      return;
    }

    if (!isControl) {
      const delay = takeRule(hub.state.delays, method, path);
      if (delay) {
        entry.delayedMs = delay.ms;
        await hub.wait(delay.ms);
        if (res.destroyed || hub.closed) return;
      }
      const failure = takeRule(hub.state.failures, method, path);
      if (failure) return sendInjectedFailure(res, failure);
    }

    if (body === null) {
      res.setHeader('connection', 'close');
      return sendError(res, 413, 'file_too_large', 'The request body is too large.');
    }

    const found = findRoute(method, path);
    if (!found.route) {
      if (found.pathKnown) return sendError(res, 405, 'method_not_allowed', `${method} is not supported on ${path}.`);
      return sendError(res, 404, 'not_found', `No route for ${method} ${path}.`);
    }
    try {
      const result = await found.route.handler({
        hub,
        req,
        body,
        params: found.params,
        query: url.searchParams,
        baseUrl: publicBaseUrl(req, listener),
      });
      hub.saveAccounts();
      sendResult(res, result);
    } catch (error) {
      hub.saveAccounts();
      if (error instanceof HubError) return sendError(res, error.status, error.code, error.message);
      console.error(`hub: ${method} ${path} failed:`, error);
      sendError(res, 500, 'internal_error', 'The hub failed to answer this request.');
    }
  };
}

function listen(server, port, host) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

/**
 * Starts a hub. options: { port = 3001, host = '127.0.0.1', httpsPort, cert, key
 * (PEM text or a file path), quarnPath, latestVersion, verifyEmail = true, stateDir,
 * demoEmail }. With `stateDir` the accounts and sessions outlive the process (kept in that
 * folder); `demoEmail` names a verified account that always exists.
 * Answers { url, httpsUrl, port, httpsPort, demoAccount: { email, password } | null, close() }.
 */
export async function startHub(options = {}) {
  const settings = {
    port: options.port ?? 3001,
    host: options.host ?? '127.0.0.1',
    latestVersion: options.latestVersion,
    verifyEmail: options.verifyEmail ?? true,
  };
  const timers = new Map(); // pending delay timer → its resolve
  const hub = {
    options: settings,
    state: createHubState(settings),
    bundles: new BundleBuilder({ quarnPath: options.quarnPath ?? null }),
    showcase: buildShowcaseFiles(),
    closed: false,
    wait(ms) {
      return new Promise((resolve) => {
        const timer = setTimeout(() => {
          timers.delete(timer);
          resolve();
        }, ms);
        timers.set(timer, resolve);
      });
    },
  };

  const accounts = options.stateDir ? accountFile(options.stateDir) : null;
  accounts?.load(hub.state);
  let demoAccount = null;
  // Also after a reset, which starts the accounts afresh.
  hub.seedAccounts = async () => {
    if (!options.demoEmail) return;
    const { email, password } = await ensureDemoAccount(hub.state, options.demoEmail, options.stateDir);
    demoAccount = { email, password };
  };
  hub.saveAccounts = () => {
    try {
      accounts?.save(hub.state);
    } catch (error) {
      // The answer still goes out; the accounts stay in memory and the next change tries again.
      console.error(`hub: cannot save the accounts to ${accounts.path}: ${error.message}`);
    }
  };
  await hub.seedAccounts();
  hub.saveAccounts();

  const servers = [];
  const httpListener = { scheme: 'http', port: null };
  const httpServer = createHttpServer(createRequestHandler(hub, httpListener));
  servers.push(httpServer);
  const port = await listen(httpServer, settings.port, settings.host);
  httpListener.port = port;

  let httpsPort = null;
  if (options.httpsPort !== undefined) {
    if (!options.cert || !options.key) throw new Error('an HTTPS listener needs cert and key');
    const pem = (value) => (value.includes('-----BEGIN') ? value : readFileSync(value, 'utf8'));
    const httpsListener = { scheme: 'https', port: null };
    let httpsServer;
    try {
      httpsServer = createHttpsServer({ cert: pem(options.cert), key: pem(options.key) }, createRequestHandler(hub, httpsListener));
      httpsPort = await listen(httpsServer, options.httpsPort, settings.host);
    } catch (error) {
      httpServer.close();
      throw error;
    }
    servers.push(httpsServer);
    httpsListener.port = httpsPort;
  }

  const hostForUrl = settings.host.includes(':') ? `[${settings.host}]` : settings.host;
  return {
    url: `http://${hostForUrl}:${port}`,
    httpsUrl: httpsPort === null ? null : `https://${hostForUrl}:${httpsPort}`,
    port,
    httpsPort,
    get demoAccount() {
      return demoAccount;
    },
    async close() {
      hub.closed = true;
      for (const [timer, resolve] of timers) {
        clearTimeout(timer);
        resolve();
      }
      timers.clear();
      await Promise.all(
        servers.map(
          (server) =>
            new Promise((resolve) => {
              server.close(() => resolve());
              server.closeAllConnections();
            }),
        ),
      );
    },
  };
}
