// What the program leaves on the machine, seen from outside it: the per-user folders, the
// Secret Service, running processes; and the native file chooser, driven under Xvfb with
// xdotool (WebDriver only reaches the web view).
import { execFile } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, readlinkSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const APP_ID = 'studio.brassmoor.launcher';

function envDir(name, fallback) {
  const value = process.env[name];
  if (!value) {
    if (!process.env.HOME) throw new Error(`neither ${name} nor HOME is set`);
    return path.join(process.env.HOME, fallback);
  }
  return value;
}

export const dataDir = () => path.join(envDir('XDG_DATA_HOME', '.local/share'), APP_ID);
export const cacheDir = () => path.join(envDir('XDG_CACHE_HOME', '.cache'), APP_ID);
export const snapshotFile = () => path.join(cacheDir(), 'session-snapshot.json');
export const registryFile = () => path.join(dataDir(), 'installs.json');
export const toolDir = (slug) => path.join(dataDir(), 'tools', slug);
export const launchLog = (slug) => path.join(dataDir(), 'launch-logs', `${slug}.log`);

export function readJson(file) {
  return JSON.parse(readFileSync(file, 'utf8'));
}

export function listDir(dir) {
  return existsSync(dir) ? readdirSync(dir).sort() : [];
}

// The stored secret under `key`, or null when the Secret Service holds none.
export async function lookupSecret(key) {
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', APP_ID, 'user', key]);
    return stdout;
  } catch (error) {
    // secret-tool exits 1 with no output when nothing matches.
    if (error.code === 1 && !error.stderr) return null;
    throw new Error(`secret-tool lookup failed: ${error.stderr || error.message}`);
  }
}

// Processes whose executable is `program`: [{pid, cwd, args}].
export function processesOf(program) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) !== program) continue;
      const args = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0').slice(0, -1);
      found.push({ pid: Number(name), cwd: readlinkSync(`/proc/${name}/cwd`), args });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

export async function until(check, what, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error.message;
    }
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}; last: ${JSON.stringify(last)}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function xdotool(...args) {
  const { stdout } = await run('xdotool', args);
  return stdout.trim();
}

// Waits for the GTK file chooser titled `title`, types `file` into its location field and
// accepts it. Xvfb runs no window manager, so the dialog gets the keyboard focus by hand.
export async function chooseFileInDialog(title, file, timeoutMs = 20_000) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: the file chooser needs the Xvfb display');
  const windowId = await until(
    async () => (await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '')).split('\n')[0],
    `the file chooser "${title}"`,
    timeoutMs,
  );
  await xdotool('windowfocus', '--sync', windowId);
  await xdotool('key', '--clearmodifiers', 'ctrl+l');
  await xdotool('type', '--delay', '5', file);
  await xdotool('key', 'Return');
  await until(
    async () => !(await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '')),
    `the file chooser "${title}" to close`,
    timeoutMs,
  );
}
