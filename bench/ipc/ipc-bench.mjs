// The IPC benchmark: the launcher against a bare WebKitGTK window with the same round trip,
// side by side in one run, interleaved round by round. See bench/README.md.
//   node bench/ipc/ipc-bench.mjs --auto <automation launcher> --release <release launcher>
//        --bare <ipc_bare_view> --watch <ipc_screen_watch> [--rounds 11] [--only ipc,viewer,startup]
//        [--trace <launcher of a BRASSMOOR_STARTUP_TRACE build>] [--settle-ms 1500]
//        [--baseline <automation launcher of an earlier commit>]
//        [--before <release launcher of an earlier build, for the start-up part>]
//        [--trace-before <launcher of that earlier build's BRASSMOOR_STARTUP_TRACE build>]
// Runs inside scripts/test-session.sh (Xvfb, private D-Bus with a keyring, isolated HOME);
// bench/ipc/run.sh sets that up.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';

import { changeList, stepTable, timelineTable, tracedStart } from './start-up-timeline.mjs';
import { startSignedIn } from '../../tests/e2e-desktop/flows/account.mjs';
import { startDesktopHub } from '../../tests/e2e-desktop/flows/hub.mjs';
import { click, navigate, waitForAttr, waitForTestId } from '../../tests/e2e-desktop/flows/ui.mjs';
import { freePort } from '../../tests/e2e-desktop/lib/free-port.mjs';
import { Session, driverStatus } from '../../tests/e2e-desktop/lib/webdriver.mjs';

const { values: opts } = parseArgs({
  options: {
    auto: { type: 'string' },
    release: { type: 'string' },
    bare: { type: 'string' },
    watch: { type: 'string' },
    trace: { type: 'string' },
    // A second automation launcher (an earlier commit's) in the IPC rows, interleaved with the
    // other two: a change's before and after against the same bare window in one run.
    baseline: { type: 'string' },
    before: { type: 'string' },
    'trace-before': { type: 'string' },
    rounds: { type: 'string', default: '11' },
    only: { type: 'string', default: 'ipc,viewer,startup' },
    'viewer-seconds': { type: 'string', default: '10' },
    // How long the screen must stay still to count as complete; a busy machine needs more.
    'settle-ms': { type: 'string', default: '1500' },
  },
});
for (const name of ['auto', 'release', 'bare', 'watch']) {
  if (!opts[name]) {
    console.error(`missing --${name}`);
    process.exit(2);
  }
  opts[name] = path.resolve(opts[name]);
}
if (opts.trace) opts.trace = path.resolve(opts.trace);
if (opts.baseline) opts.baseline = path.resolve(opts.baseline);
if (opts.before) opts.before = path.resolve(opts.before);
if (opts['trace-before']) opts['trace-before'] = path.resolve(opts['trace-before']);
const ROUNDS = Number(opts.rounds);
const parts = new Set(opts.only.split(','));
const work = mkdtempSync(path.join(os.tmpdir(), 'brassmoor-ipc-bench-'));
const pagesDir = path.join(work, 'pages');
const storeDir = path.join(work, 'store');
execFileSync('mkdir', ['-p', pagesDir, storeDir]);

// ---- fixtures -------------------------------------------------------------------------------

const MIB = 1024 * 1024;

// 1 MiB of JSON-like text: quotes and backslashes to escape, a little non-ASCII.
function jsonLikeText(size) {
  const rows = [];
  let length = 0;
  for (let i = 0; length < size; i += 1) {
    const row = JSON.stringify({ id: i, slug: `tool-${i}`, title: `Model "${i}" – café`, path: `C:\\scenes\\${i}.qrn`, tags: ['a', 'b'] });
    rows.push(row);
    length += row.length + 1;
  }
  return `[${rows.join(',')}]`.slice(0, size);
}
const bigText = jsonLikeText(MIB);
writeFileSync(path.join(storeDir, 'bench-big.json'), bigText);

// A 4 MiB "image": the preview only reads and encodes it.
const imagePath = path.join(work, 'preview.png');
{
  const bytes = Buffer.alloc(4 * MIB);
  let seed = 12345;
  for (let i = 0; i < bytes.length; i += 1) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    bytes[i] = seed >>> 24;
  }
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]).copy(bytes);
  writeFileSync(imagePath, bytes);
}
writeFileSync(path.join(pagesDir, 'index.html'), '<!doctype html><html><head><meta charset="utf-8"><title>bare</title></head><body></body></html>');

// ---- drivers and sessions -------------------------------------------------------------------


const drivers = [];
async function startDriver() {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], { stdio: 'ignore' });
  drivers.push(driver);
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (await driverStatus(url).then(() => true, () => false)) return url;
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function openSession(driverUrl, binary, args) {
  const session = await Session.create(driverUrl, binary, args);
  await session.setScriptTimeout(600_000);
  await session.waitForApp();
  return session;
}

// ---- statistics -----------------------------------------------------------------------------

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const stats = (list) => ({ min: Math.min(...list), median: median(list), max: Math.max(...list) });
const fmt = (value, unit) =>
  unit === 'µs' ? `${value.toFixed(0)} µs` : unit === 'MiB' ? `${value.toFixed(1)} MiB` : `${value.toFixed(2)} ms`;

const report = [];
// One figure of both sides: their medians and the per-round ratio; `goal` null for a figure
// that is only reported. `names` label the two sides.
function row(figure, launcher, bare, unit, goal, names = ['launcher', 'bare']) {
  const ratios = launcher.map((value, i) => value / bare[i]);
  const r = stats(ratios);
  const l = stats(launcher);
  const b = stats(bare);
  const verdict = goal === null ? '' : `  goal ≤ ${goal.toFixed(2)}  ${r.median <= goal ? 'met' : 'NOT met'}`;
  report.push(
    `${figure.padEnd(40)} ${names[0]} ${fmt(l.median, unit).padStart(10)}  ${names[1]} ${fmt(b.median, unit).padStart(10)}  ` +
      `ratio min ${r.min.toFixed(2)} median ${r.median.toFixed(2)} max ${r.max.toFixed(2)}${verdict}`,
  );
  console.log(report.at(-1));
}

// ---- the page loops (the same script in both windows) ---------------------------------------

// Each runs `count` awaited calls and answers the mean time per call in ms; the answer of
// the last call is checked so that a broken reply cannot look fast.
const LOOP = `
  const [command, args, count, expectLength, done] = arguments;
  const ipc = window.__BRASSMOOR_IPC__;
  const callArgs = args.useBig ? { key: args.key, value: window.__benchBig } : args;
  (async () => {
    let answer;
    for (let i = 0; i < 3; i += 1) answer = await ipc.invoke(command, callArgs); // warm-up
    const started = performance.now();
    for (let i = 0; i < count; i += 1) answer = await ipc.invoke(command, callArgs);
    const each = (performance.now() - started) / count;
    const length = answer === null ? -1 : String(answer).length;
    done({ each, length });
  })().catch((error) => done({ error: String(error) }));`;

async function loop(session, command, args, count, expectLength) {
  const result = await session.executeAsync(LOOP, command, args, count, expectLength);
  if (result.error) throw new Error(`${command} failed: ${result.error}`);
  if (result.length !== expectLength) throw new Error(`${command} answered ${result.length} characters, expected ${expectLength}`);
  return result.each;
}

async function ipcPart(launcherDriver, bareDriver, baselineDriver) {
  const launcher = await openSession(launcherDriver, opts.auto, []);
  const baseline = baselineDriver ? await openSession(baselineDriver, opts.baseline, []) : null;
  // The bare window shows the launcher's sign-in screen too when the start-up part captured
  // it, so both pages carry the same document while the calls run.
  const page = existsSync(path.join(pagesDir, 'signin.html')) ? 'signin.html' : 'index.html';
  const bare = await openSession(bareDriver, opts.bare, [
    '--pages', pagesDir, '--store', storeDir, '--automation', '1', '--url', `bench://app/${page}`,
  ]);
  const sessions = { launcher, bare, ...(baseline && { baseline }) };
  for (const session of Object.values(sessions)) {
    await session.execute('window.__benchBig = arguments[0];', bigText);
  }
  for (const session of [launcher, baseline].filter(Boolean)) {
    const stored = await session.invoke('cache_set', { key: 'bench-big', value: bigText });
    if (!stored.ok) throw new Error(`cache_set failed: ${stored.error}`);
    await session.invoke('cache_delete', { key: 'bench-missing' });
  }

  const imageSrcLength = 'data:image/png;base64,'.length + Math.ceil((4 * MIB) / 3) * 4;
  const cases = [
    // In slices, the windows taking turns slice by slice: a round of one window alone lasts
    // about a second, long enough for the load of a busy machine to change between the two.
    { name: 'cheap call (cache_get missing), 2000 awaited', unit: 'µs', goal: 1.05, command: 'cache_get', args: { key: 'bench-missing' }, count: 2000, slices: 8, length: -1, scale: 1000 },
    { name: '1 MiB answer (cache_get)', unit: 'ms', goal: 1.2, command: 'cache_get', args: { key: 'bench-big' }, count: 20, length: bigText.length, scale: 1 },
    { name: '1 MiB argument (cache_set)', unit: 'ms', goal: 1.2, command: 'cache_set', args: { key: 'bench-arg', useBig: true }, count: 20, length: -1, scale: 1 },
    { name: '4 MiB image preview (file_image_src)', unit: 'ms', goal: 1.3, command: 'file_image_src', args: { path: imagePath, mimeType: 'image/png' }, count: 10, length: imageSrcLength, scale: 1 },
    // The same preview against a bare window that answers the data URL it already holds.
    { name: '4 MiB image preview vs a held answer', unit: 'ms', goal: 1.3, command: 'file_image_src', bareCommand: 'held_image_src', args: { path: imagePath, mimeType: 'image/png' }, count: 10, length: imageSrcLength, scale: 1 },
  ];
  const windows = Object.keys(sessions);
  const times = cases.map(() => Object.fromEntries(windows.map((who) => [who, []])));
  for (let round = 0; round < ROUNDS; round += 1) {
    // Which window goes first turns round by round.
    const first = round % windows.length;
    const order = [...windows.slice(first), ...windows.slice(0, first)];
    for (const [i, c] of cases.entries()) {
      const slices = c.slices ?? 1;
      const sum = Object.fromEntries(windows.map((who) => [who, 0]));
      for (let slice = 0; slice < slices; slice += 1) {
        for (const who of slice % 2 === 0 ? order : [...order].reverse()) {
          const command = who === 'bare' ? (c.bareCommand ?? c.command) : c.command;
          sum[who] += await loop(sessions[who], command, c.args, c.count / slices, c.length);
        }
      }
      for (const who of order) times[i][who].push((sum[who] / slices) * c.scale);
    }
    process.stderr.write(`  ipc round ${round + 1}/${ROUNDS}\n`);
  }
  for (const [i, c] of cases.entries()) {
    row(c.name, times[i].launcher, times[i].bare, c.unit, c.goal);
    if (baseline) row(`  the same, baseline launcher`, times[i].baseline, times[i].bare, c.unit, c.goal);
  }
  await bare.delete();
  await baseline?.delete();
  return launcher;
}

// ---- the viewer -----------------------------------------------------------------------------

function cpuSeconds(rootPid) {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(name), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let at = pid; at > 1; at = table.get(at)?.ppid ?? 0) if (at === rootPid) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, entry] of table) if (inTree(pid)) ticks += entry.ticks;
  return ticks / 100;
}

function launcherPid() {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0] === opts.auto) return Number(name);
    } catch {
      // not ours
    }
  }
  throw new Error('the launcher process was not found');
}

const COUNT_DRAWS = `
  if (!window.__benchDraws) {
    window.__benchDraws = { count: 0 };
    for (const type of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
      if (!type) continue;
      for (const name of ['drawArrays', 'drawElements', 'drawArraysInstanced', 'drawElementsInstanced', 'drawRangeElements']) {
        const original = type.prototype[name];
        if (typeof original !== 'function') continue;
        type.prototype[name] = function (...args) { window.__benchDraws.count += 1; return original.apply(this, args); };
      }
    }
  }
  window.__benchDraws.count = 0;`;

async function viewerPart(driverUrl, launcher) {
  const hub = await startDesktopHub({});
  try {
    const session = launcher ?? (await openSession(driverUrl, opts.auto, []));
    await startSignedIn(session, hub);
    await navigate(session, 'showcase');
    await waitForTestId(session, 'showcase-grid');
    const first = await session.execute(
      `return document.querySelector('[data-testid="showcase-grid"] [data-testid^="showcase-card-"]').dataset.testid;`,
    );
    await session.execute(COUNT_DRAWS);
    await click(session, first);
    await waitForAttr(session, 'glb-viewer', 'data-viewer-state', 'ready', { timeoutMs: 30_000 });
    const loadDraws = await session.execute('return window.__benchDraws.count;');
    await new Promise((resolve) => setTimeout(resolve, 1500)); // damping of the framing settles
    await session.execute('window.__benchDraws.count = 0;');
    const pid = launcherPid();
    const cpuBefore = cpuSeconds(pid);
    const seconds = Number(opts['viewer-seconds']);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const still = await session.execute('return window.__benchDraws.count;');
    const cpu = cpuSeconds(pid) - cpuBefore;
    // A camera move: one wheel step dollies the orbit camera.
    await session.execute(`
      window.__benchDraws.count = 0;
      const canvas = document.querySelector('[data-testid="glb-viewer"] canvas');
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));`);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const moved = await session.execute('return window.__benchDraws.count;');
    await session.execute('window.__benchDraws.count = 0;');
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const afterMove = await session.execute('return window.__benchDraws.count;');
    report.push(
      `3D viewer open, untouched ${seconds} s            ${still} WebGL draw calls, ${cpu.toFixed(1)} s CPU (launcher and its web process); ` +
        `goal 0 draws while nothing moves: ${still === 0 ? 'met' : 'NOT met'}`,
    );
    console.log(report.at(-1));
    report.push(
      `3D viewer, load / one wheel step / next 2 s   ${loadDraws} draws up to ready, ${moved} draws in the 3 s after a wheel step, ${afterMove} in the 2 s after that`,
    );
    console.log(report.at(-1));
    await session.delete();
  } finally {
    await hub.close();
  }
}

// ---- start-up: exec -> finished sign-in screen ----------------------------------------------

// The launcher's sign-in screen as one static page: its markup without scripts and its style sheet.
async function captureStaticSignIn(driverUrl) {
  const session = await openSession(driverUrl, opts.auto, []);
  await waitForTestId(session, 'auth-screen');
  await session.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(null)));`);
  const page = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const css = [];
      for (const link of document.querySelectorAll('link[rel="stylesheet"]')) css.push(await (await fetch(link.href)).text());
      const copy = document.documentElement.cloneNode(true);
      for (const node of copy.querySelectorAll('script, link')) node.remove();
      const style = document.createElement('link');
      style.rel = 'stylesheet';
      style.href = 'signin.css';
      copy.querySelector('head').appendChild(style);
      done({ html: '<!doctype html>' + copy.outerHTML, css: css.join('\\n') });
    })();`);
  await session.delete();
  writeFileSync(path.join(pagesDir, 'signin.html'), page.html);
  writeFileSync(path.join(pagesDir, 'signin.css'), page.css);
}

function watchStartUp(program, args) {
  const out = execFileSync(opts.watch, ['--settle-ms', opts['settle-ms'], '--', program, ...args], { encoding: 'utf8', timeout: 60_000 });
  const found = /shown_ms=([\d.]+) complete_ms=([\d.]+) mapped_ms=(-?[\d.]+) pss_kib=(\d+)/.exec(out);
  if (!found) throw new Error(`no timing from the screen watcher: ${out}`);
  const mapped = Number(found[3]);
  if (mapped < 0) throw new Error(`the screen watcher saw no window map: ${out}`);
  return { shown: Number(found[1]), complete: Number(found[2]), mapped, pssMib: Number(found[4]) / 1024 };
}

// The figures of one launcher build against the bare window, start by start.
function startUpRows(label, launcher, bare) {
  const each = (list, figure) => list.map(figure);
  const complete = (t) => t.complete;
  const afterMap = (t) => t.complete - t.mapped;
  row(`exec -> sign-in screen complete (${label})`, each(launcher, complete), each(bare, complete), 'ms', 1.3);
  row(`window mapped -> complete (${label})`, each(launcher, afterMap), each(bare, afterMap), 'ms', null);
  row(`exec -> window mapped (${label})`, each(launcher, (t) => t.mapped), each(bare, (t) => t.mapped), 'ms', null);
  row(`exec -> first pixels (${label})`, each(launcher, (t) => t.shown), each(bare, (t) => t.shown), 'ms', null);
  row(`PSS once complete (${label})`, each(launcher, (t) => t.pssMib), each(bare, (t) => t.pssMib), 'MiB', null);
}

async function startUpPart(driverUrl) {
  await captureStaticSignIn(driverUrl);
  const measured = { launcher: [], bare: [], before: [] };
  const bareArgs = ['--pages', pagesDir, '--store', storeDir, '--url', 'bench://app/signin.html'];
  // The timeline: the trace build and the bare window with its trace, taking turns with the
  // measured sides, so that all of them see the same moments of the machine.
  const traced = { launcher: [], bare: [], before: [] };
  const starts = {
    launcher: () => measured.launcher.push(watchStartUp(opts.release, [])),
    bare: () => measured.bare.push(watchStartUp(opts.bare, bareArgs)),
    ...(opts.before && { before: () => measured.before.push(watchStartUp(opts.before, [])) }),
    ...(opts.trace && {
      'launcher traced': () => traced.launcher.push(tracedStart(opts.watch, opts.trace, [], opts['settle-ms'])),
      'bare traced': () => traced.bare.push(tracedStart(opts.watch, opts.bare, [...bareArgs, '--trace', '1'], opts['settle-ms'])),
    }),
    ...(opts.trace && opts['trace-before'] && {
      'before traced': () => traced.before.push(tracedStart(opts.watch, opts['trace-before'], [], opts['settle-ms'])),
    }),
  };
  const sides = Object.keys(starts);
  // One unmeasured start of each fills the page cache.
  watchStartUp(opts.release, []);
  watchStartUp(opts.bare, bareArgs);
  if (opts.before) watchStartUp(opts.before, []);
  if (opts.trace) watchStartUp(opts.trace, []);
  if (opts.trace && opts['trace-before']) watchStartUp(opts['trace-before'], []);
  for (let round = 0; round < ROUNDS; round += 1) {
    const order = sides.map((_, i) => sides[(i + round) % sides.length]);
    for (const who of order) starts[who]();
    process.stderr.write(`  start-up round ${round + 1}/${ROUNDS}\n`);
  }
  startUpRows(opts.before ? 'this build' : 'release', measured.launcher, measured.bare);
  if (opts.before) {
    startUpRows('before', measured.before, measured.bare);
    const names = ['this build', 'before'];
    const { launcher, before } = measured;
    row('exec -> complete, this build / before', launcher.map((t) => t.complete), before.map((t) => t.complete), 'ms', null, names);
    row('mapped -> complete, this build / before', launcher.map((t) => t.complete - t.mapped), before.map((t) => t.complete - t.mapped), 'ms', null, names);
    row('PSS, this build / before', launcher.map((t) => t.pssMib), before.map((t) => t.pssMib), 'MiB', null, names);
  }
  if (opts.trace) {
    const tracedSides = [
      { label: opts.before ? 'this build' : 'launcher', starts: traced.launcher },
      { label: 'bare', starts: traced.bare },
      ...(traced.before.length > 0 ? [{ label: 'before', starts: traced.before }] : []),
    ];
    console.log(`\nstart-up timeline, ${ROUNDS} starts each (the launcher's trace build; the bare window with --trace 1)`);
    for (const line of timelineTable(tracedSides)) console.log(`  ${line}`);
    for (const side of tracedSides) {
      console.log('');
      for (const line of stepTable(side)) console.log(`  ${line}`);
    }
    console.log(`\n  screen changes (ms:pixels) of one start: launcher ${changeList(traced.launcher[0])}`);
    console.log(`                                           bare     ${changeList(traced.bare[0])}`);
  }
}

// ---- main -----------------------------------------------------------------------------------

async function main() {
  console.log(`IPC benchmark: ${ROUNDS} interleaved rounds; launcher ${opts.auto} (release ${opts.release}) against ${opts.bare}`);
  const launcherDriver = await startDriver();
  const bareDriver = await startDriver();
  try {
    if (parts.has('startup')) await startUpPart(launcherDriver);
    let launcher = null;
    if (parts.has('ipc')) launcher = await ipcPart(launcherDriver, bareDriver, opts.baseline && (await startDriver()));
    if (parts.has('viewer')) await viewerPart(launcherDriver, launcher);
    else await launcher?.delete();
  } finally {
    for (const driver of drivers) driver.kill('SIGTERM');
  }
  console.log('\nsummary');
  for (const line of report) console.log(`  ${line}`);
}

main().catch((error) => {
  console.error(error.stack ?? error);
  for (const driver of drivers) driver.kill('SIGTERM');
  process.exit(1);
});
