#!/usr/bin/env node
// Page benchmark: the web UI in Chromium against two hub stubs side by side, one with the
// stub's own three tools and three submissions, one seeded with 10,000 tools and 1,000
// submissions. The two alternate for --runs rounds, each run in a fresh browser context.
// Per run it measures, from the sign-in click: when the home page is shown, when the page
// is responsive (the home page is shown and no long task has run for --quiet-ms), the
// longest task and the DOM nodes; and the same from the click on the "My submissions" tab.
//
//   node bench/page/page_bench.mjs [--runs 5] [--tools 10000] [--submissions 1000] [--quiet-ms 500]
//
// Needs a built web UI's node modules (web/node_modules, `./dev test vitest` makes them) and
// Debian's Chromium (CHROMIUM_PATH, default /usr/bin/chromium).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer, request as httpRequest } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const webDir = join(root, 'web');
const { startHub } = await import(join(root, 'testing/hub/src/server.js'));
const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');

const { values: args } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    tools: { type: 'string', default: '10000' },
    submissions: { type: 'string', default: '1000' },
    'quiet-ms': { type: 'string', default: '500' },
  },
});
const runs = Number(args.runs);
const quietMs = Number(args['quiet-ms']);
const password = 'bench-password-1';
const email = 'bench@example.test';

// ---- the web UI, built once, served with the hub's paths passed through ---------------

function buildWeb(outDir) {
  const vite = join(webDir, 'node_modules', 'vite', 'bin', 'vite.js');
  const child = spawn(process.execPath, [vite, 'build', '--logLevel', 'warn'], {
    cwd: webDir,
    env: { ...process.env, BRASSMOOR_WEB_DIST: outDir },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  return once(child, 'exit').then(([code]) => {
    if (code !== 0) throw new Error(`vite build exited with ${code}`);
  });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.glb': 'model/gltf-binary' };
const hubPrefixes = ['/api/', '/hub/', '/showcase/', '/uploads/', '/downloads/'];

/** The build's files on one loopback port, hub paths forwarded to `hubUrl` (as the e2e preview does). */
async function servePage(distDir, hubUrl) {
  const hub = new URL(hubUrl);
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    if (hubPrefixes.some((prefix) => path.startsWith(prefix))) {
      const headers = { ...req.headers, 'x-forwarded-host': req.headers.host, 'x-forwarded-proto': 'http' };
      const upstream = httpRequest({ host: hub.hostname, port: hub.port, method: req.method, path: req.url, headers }, (answer) => {
        res.writeHead(answer.statusCode, answer.headers);
        answer.pipe(res);
      });
      upstream.on('error', () => res.destroy());
      req.pipe(upstream);
      return;
    }
    let file = normalize(join(distDir, path === '/' ? 'index.html' : path));
    if (!file.startsWith(distDir) || !existsSync(file) || !statSync(file).isFile()) file = join(distDir, 'index.html');
    res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return { url: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((done) => server.close(done)) };
}

async function control(hubUrl, path, body) {
  const answer = await fetch(`${hubUrl}/__hub/${path}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });
  if (!answer.ok) throw new Error(`hub control ${path}: ${answer.status} ${await answer.text()}`);
}

async function startCase(name, distDir, extraTools, submissions) {
  const hub = await startHub({ port: 0 });
  await control(hub.url, 'users', { email, password, displayName: 'Bench Quill' });
  if (extraTools > 0) await control(hub.url, 'tools', { count: extraTools });
  await control(hub.url, 'submissions', { email, title: 'Bench entry', count: submissions });
  const page = await servePage(distDir, hub.url);
  return {
    name,
    url: page.url,
    close: async () => {
      await page.close();
      await hub.close();
    },
  };
}

// ---- one run --------------------------------------------------------------------------

// Before any page script: a record of long tasks, of clicks on the two buttons timed, and of
// when each awaited element first appears (checked on every frame).
function pageProbe() {
  const probe = { tasks: [], clicks: {}, seen: {} };
  window.__probe = probe;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) probe.tasks.push([entry.startTime, entry.duration]);
  }).observe({ type: 'longtask', buffered: true });
  document.addEventListener(
    'click',
    (event) => {
      const id = event.target instanceof Element ? event.target.closest('[data-testid]')?.getAttribute('data-testid') : null;
      if (id) probe.clicks[id] = performance.now();
    },
    true,
  );
  const watch = { home: '[data-testid="your-tools-count"]', submissions: '[data-testid="my-submissions"] [data-testid^="submission-"]' };
  const look = () => {
    for (const [key, selector] of Object.entries(watch)) {
      if (probe.seen[key] === undefined && document.querySelector(selector)) probe.seen[key] = performance.now();
    }
    requestAnimationFrame(look);
  };
  requestAnimationFrame(look);
}

/** Waits until `what` is shown and no long task has run for the quiet span; returns the figures. */
async function settle(page, what, clickId) {
  await page.waitForFunction((key) => window.__probe.seen[key] !== undefined, what, { timeout: 120_000, polling: 50 });
  for (;;) {
    const state = await page.evaluate(
      ({ key, click }) => {
        const probe = window.__probe;
        const start = probe.clicks[click];
        const after = probe.tasks.filter(([begin]) => begin >= start);
        const lastEnd = after.reduce((end, [begin, length]) => Math.max(end, begin + length), 0);
        return {
          now: performance.now(),
          shown: probe.seen[key] - start,
          responsive: Math.max(probe.seen[key], lastEnd) - start,
          longest: after.reduce((longest, [, length]) => Math.max(longest, length), 0),
          lastEnd,
          nodes: document.getElementsByTagName('*').length,
        };
      },
      { key: what, click: clickId },
    );
    if (state.now - Math.max(state.lastEnd, state.shown) >= quietMs) return state;
    await page.waitForTimeout(100);
  }
}

async function runOnce(browser, bench) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    await page.addInitScript(pageProbe);
    await page.goto(`${bench.url}/?api`);
    await page.getByTestId('auth-email').fill(email);
    await page.getByTestId('auth-password').fill(password);
    await page.getByTestId('auth-submit').click();
    const home = await settle(page, 'home', 'auth-submit');
    await page.getByTestId('nav-item-showcase').click();
    await page.getByTestId('showcase-tab-mine').click();
    const mine = await settle(page, 'submissions', 'showcase-tab-mine');
    return { home, mine };
  } finally {
    await context.close();
  }
}

// ---- figures --------------------------------------------------------------------------

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const spread = (list, digits = 0) =>
  `${Math.min(...list).toFixed(digits)} / ${median(list).toFixed(digits)} / ${Math.max(...list).toFixed(digits)}`;

async function main() {
  const work = mkdtempSync(join(tmpdir(), 'brassmoor-page-bench-'));
  const distDir = join(work, 'dist');
  const cases = [];
  let browser;
  try {
    await buildWeb(distDir);
    cases.push(await startCase('3 tools', distDir, 0, 3));
    cases.push(await startCase(`${Number(args.tools) + 3} tools`, distDir, Number(args.tools), Number(args.submissions)));
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
    });
    // One unmeasured run each: the first start of a browser pays for its caches.
    for (const bench of cases) await runOnce(browser, bench);

    const results = cases.map(() => []);
    for (let round = 0; round < runs; round += 1) {
      // Alternate which case goes first, so neither always meets a warmer machine.
      const order = round % 2 === 0 ? [0, 1] : [1, 0];
      for (const index of order) {
        const result = await runOnce(browser, cases[index]);
        results[index].push(result);
        const { home, mine } = result;
        console.log(
          `round ${round + 1} ${cases[index].name.padEnd(12)} home shown ${home.shown.toFixed(0)} ms, responsive ${home.responsive.toFixed(0)} ms, ` +
            `longest task ${home.longest.toFixed(0)} ms, ${home.nodes} nodes | submissions responsive ${mine.responsive.toFixed(0)} ms, ` +
            `longest task ${mine.longest.toFixed(0)} ms, ${mine.nodes} nodes`,
        );
      }
    }

    const [small, large] = results;
    const rows = [
      ['sign-in -> home shown (ms)', (r) => r.home.shown],
      ['sign-in -> home responsive (ms)', (r) => r.home.responsive],
      ['home longest task (ms)', (r) => r.home.longest],
      ['home DOM nodes', (r) => r.home.nodes],
      ['tab -> submissions responsive (ms)', (r) => r.mine.responsive],
      ['submissions longest task (ms)', (r) => r.mine.longest],
      ['submissions DOM nodes', (r) => r.mine.nodes],
    ];
    console.log(`\nmin / median / max over ${runs} rounds`);
    console.log(`${'figure'.padEnd(36)}${cases[0].name.padEnd(22)}${cases[1].name.padEnd(22)}ratio (per round)`);
    for (const [label, pick] of rows) {
      const a = small.map(pick);
      const b = large.map(pick);
      const ratios = b.map((value, i) => value / Math.max(a[i], 1));
      console.log(`${label.padEnd(36)}${spread(a).padEnd(22)}${spread(b).padEnd(22)}${spread(ratios, 2)}`);
    }
    const homeRatio = median(large.map((r, i) => r.home.responsive / small[i].home.responsive));
    const mineRatio = median(large.map((r, i) => r.mine.responsive / small[i].mine.responsive));
    const longest = Math.max(...large.map((r) => Math.max(r.home.longest, r.mine.longest)));
    console.log(`\ngoal: responsive within 1.50x of the small case: home ${homeRatio.toFixed(2)}x, submissions ${mineRatio.toFixed(2)}x (medians)`);
    console.log(`goal: no task over 200 ms in the large case: longest ${longest.toFixed(0)} ms`);
  } finally {
    await browser?.close();
    for (const bench of cases) await bench.close();
    rmSync(work, { recursive: true, force: true });
  }
}

await main();
