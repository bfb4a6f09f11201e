// The hub stub for the user-road specs, run in this process. The program talks to the
// compiled-in development origin http://localhost:3001; the hub itself listens on a free
// port and a plain TCP relay owns 3001. Closing the relay makes the hub unreachable (the
// program sees "connection refused", as when the hub is down) while its accounts, tokens and
// uploads live on, so "the hub is back" means the same hub with the same user.
import { existsSync, readFileSync } from 'node:fs';
import { createServer, connect } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { startHub } from '../../../testing/hub/src/server.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoDir = path.resolve(here, '../../..');

export const DEV_API_PORT = 3001;
export const DEV_API_ORIGIN = `http://localhost:${DEV_API_PORT}`;

// The build folder of the program: where CMakeCache.txt is.
export function buildDirFor(binary) {
  for (let at = path.dirname(binary); at !== path.dirname(at); at = path.dirname(at)) {
    if (existsSync(path.join(at, 'CMakeCache.txt'))) return at;
  }
  throw new Error(`no CMake build folder above ${binary}`);
}

// The stand-in scene tool built beside the program.
export function quarnBinaryFor(binary) {
  const quarn = process.env.BRASSMOOR_E2E_QUARN ?? path.join(buildDirFor(binary), 'testing', 'quarn', 'quarn');
  if (!existsSync(quarn)) throw new Error(`the stand-in scene tool is not built: no ${quarn}`);
  return quarn;
}

function cmakeCacheValue(buildDir, name) {
  const line = readFileSync(path.join(buildDir, 'CMakeCache.txt'), 'utf8')
    .split('\n')
    .find((entry) => entry.startsWith(`${name}:`));
  return line ? line.slice(line.indexOf('=') + 1) : '';
}

// The release endpoint compiled into the automation build and the certificate its test CA
// signed for it (both made when the build was configured): {origin, port, cert, key}.
export function releaseEndpointFor(binary) {
  const buildDir = buildDirFor(binary);
  const origin = new URL(cmakeCacheValue(buildDir, 'BRASSMOOR_RELEASE_ENDPOINT_ORIGIN'));
  const caFile = cmakeCacheValue(buildDir, 'BRASSMOOR_TEST_CA_FILE');
  if (!['127.0.0.1', 'localhost'].includes(origin.hostname) || !caFile) {
    throw new Error(`the build in ${buildDir} has no loopback release endpoint with a test CA (configure it with -DBRASSMOOR_AUTOMATION=ON)`);
  }
  const tls = path.dirname(caFile);
  return {
    origin: origin.origin,
    port: Number(origin.port || 443),
    cert: path.join(tls, 'localhost.pem'),
    key: path.join(tls, 'localhost-key.pem'),
  };
}

function startRelay(targetPort) {
  const sockets = new Set();
  let server = null;

  const open = async () => {
    if (server) return;
    const next = createServer((client) => {
      const upstream = connect(targetPort, '127.0.0.1');
      for (const socket of [client, upstream]) {
        sockets.add(socket);
        socket.on('close', () => sockets.delete(socket));
        socket.on('error', () => {
          client.destroy();
          upstream.destroy();
        });
      }
      client.pipe(upstream);
      upstream.pipe(client);
    });
    // Another program may hold the port for a moment (a hub of another suite shutting down).
    const deadline = Date.now() + 10_000;
    for (;;) {
      try {
        await new Promise((resolve, reject) => {
          next.once('error', reject);
          next.listen(DEV_API_PORT, '127.0.0.1', () => {
            next.off('error', reject);
            resolve();
          });
        });
        break;
      } catch (error) {
        if (error.code !== 'EADDRINUSE' || Date.now() > deadline) {
          throw new Error(`cannot listen on 127.0.0.1:${DEV_API_PORT} for the hub: ${error.message}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
    server = next;
  };

  const close = async () => {
    if (!server) return;
    const closing = server;
    server = null;
    await new Promise((resolve) => {
      closing.close(() => resolve());
      for (const socket of sockets) socket.destroy();
    });
  };

  return { open, close };
}

// options: quarnPath (the stand-in to ship as the quarn bundle), https: {port, cert, key}.
export async function startDesktopHub({ quarnPath, https } = {}) {
  const hub = await startHub({
    port: 0,
    quarnPath,
    ...(https ? { httpsPort: https.port, cert: https.cert, key: https.key } : {}),
  });
  const relay = startRelay(hub.port);
  try {
    await relay.open();
  } catch (error) {
    await hub.close();
    throw error;
  }

  const control = async (name, body, method = 'POST') => {
    const response = await fetch(`${hub.url}/__hub/${name}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`hub control ${method} ${name} answered ${response.status}: ${text}`);
    return text ? JSON.parse(text) : null;
  };

  return {
    url: DEV_API_ORIGIN,
    directUrl: hub.url,
    httpsUrl: hub.httpsUrl,
    control,
    reset: () => control('reset'),
    // A verified user with an access token: {email, password, user, accessToken}.
    async seedUser({ email, password = 'brass-and-steam', displayName = 'Mara Quill' } = {}) {
      const address = email ?? `maker-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.test`;
      const answer = await control('users', { email: address, password, displayName, issueToken: true });
      return { email: address, password, ...answer };
    },
    async requests(prefix) {
      const query = prefix ? `?path=${encodeURIComponent(prefix)}` : '';
      return (await control(`requests${query}`, undefined, 'GET')).requests;
    },
    clearRequests: () => control('requests', undefined, 'DELETE'),
    // The hub as seen from the program: unreachable, then back with all it knew.
    goOffline: () => relay.close(),
    goOnline: () => relay.open(),
    async close() {
      await relay.close();
      await hub.close();
    },
  };
}
