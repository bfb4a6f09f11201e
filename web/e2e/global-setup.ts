// Builds the web UI into a private folder, starts the hub stub on a free
// loopback port and serves the build with Vite's preview server in front of
// it. The test files read both addresses from the environment.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import type { AddressInfo } from 'node:net';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { build, preview } from 'vite';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const outDir = join(webDir, 'test-output', 'e2e-dist');
const hubEntry = join(webDir, '..', 'testing', 'hub');

async function startHub(): Promise<{ url: string; child: ChildProcess }> {
  const child = spawn(process.execPath, [hubEntry, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout! });
  const url = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the hub stub did not start within 15 s')), 15_000);
    child.once('exit', (code) => reject(new Error(`the hub stub exited with code ${code}`)));
    lines.on('line', (line) => {
      const match = /^hub listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line.trim());
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
  });
  return { url, child };
}

export default async function globalSetup(): Promise<() => Promise<void>> {
  const hub = await startHub();
  process.env.BRASSMOOR_HUB_PROXY = hub.url;
  await build({ root: webDir, logLevel: 'warn', build: { outDir, emptyOutDir: true } });
  const server = await preview({
    root: webDir,
    logLevel: 'warn',
    build: { outDir },
    preview: { host: '127.0.0.1', port: 0, strictPort: false, open: false },
  });
  const address = server.httpServer.address() as AddressInfo;
  process.env.E2E_BASE_URL = `http://127.0.0.1:${address.port}`;
  process.env.E2E_HUB_URL = hub.url;

  return async () => {
    await server.close();
    if (hub.child.exitCode === null) {
      hub.child.kill('SIGTERM');
      await once(hub.child, 'exit');
    }
  };
}
