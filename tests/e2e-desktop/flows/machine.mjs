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

const visibleWindow = async (title) =>
  (await xdotool('search', '--onlyvisible', '--name', `^${title}$`).catch(() => '')).split('\n')[0];

// Waits for the GTK file chooser titled `title`, types `file` into its location field and
// accepts it. Xvfb runs no window manager, so the dialog is given the keyboard focus by hand.
// A dialog that has just been mapped can drop the first keys, so the typing is tried again
// when the dialog stays open; on failure a picture of the whole screen goes to `screenFile`.
export async function chooseFileInDialog(title, file, { timeoutMs = 20_000, screenFile } = {}) {
  if (!process.env.DISPLAY) throw new Error('no DISPLAY: the file chooser needs the Xvfb display');
  const windowId = await until(() => visibleWindow(title), `the file chooser "${title}"`, timeoutMs);
  for (let attempt = 1; attempt <= 3; attempt += 1) {
    await new Promise((resolve) => setTimeout(resolve, 300 * attempt));
    await xdotool('windowfocus', '--sync', windowId);
    // Held like a person holds it: GTK shows the location entry and focuses it on the press,
    // and a release that comes before the entry has drawn (xdotool's `key` sends both at
    // once) makes GTK print criticals about delivering it to an unrealized widget.
    await xdotool('keydown', '--clearmodifiers', 'ctrl+l');
    await new Promise((resolve) => setTimeout(resolve, 200));
    await xdotool('keyup', 'ctrl+l');
    await new Promise((resolve) => setTimeout(resolve, 150));
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', '5', file);
    // The entry completes typed paths in the background; a Return before it settles is lost.
    await new Promise((resolve) => setTimeout(resolve, 400));
    await xdotool('key', 'Return');
    const closed = await until(async () => !(await visibleWindow(title)), 'the file chooser to close', 4_000).then(
      () => true,
      () => false,
    );
    if (closed) return;
  }
  if (screenFile) await run('import', ['-window', 'root', screenFile]).catch(() => {});
  throw new Error(`the file chooser "${title}" did not accept ${file}${screenFile ? ` (screen: ${screenFile})` : ''}`);
}
