// Runs every specs/*.test.mjs in name order against the real program through WebKitWebDriver.
//   node lib/run-specs.mjs <program> [spec file ...]
// Prints one line per test and a closing "N passed, M failed"; exits non-zero on any failure.
import { spawn } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { takeRegistered } from './harness.mjs';
import { freePort } from './free-port.mjs';
import { Session, driverStatus } from './webdriver.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const suiteDir = path.resolve(here, '..');
const TEST_TIMEOUT_MS = 90_000;


// The build folder of the program (where CMakeCache.txt is), else the program's own folder.
function outputDirFor(binary) {
  let dir = path.dirname(binary);
  for (let at = dir; at !== path.dirname(at); at = path.dirname(at)) {
    if (existsSync(path.join(at, 'CMakeCache.txt'))) {
      dir = at;
      break;
    }
  }
  return path.join(dir, 'test-output', 'e2e-desktop');
}

async function startDriver(outputDir) {
  const port = await freePort();
  const log = createWriteStream(path.join(outputDir, 'webdriver.log'));
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout.pipe(log);
  driver.stderr.pipe(log);
  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}`);
    const ready = await driverStatus(url).then((status) => status?.ready !== false, () => false);
    if (ready) return { driver, url };
    if (Date.now() > deadline) throw new Error('WebKitWebDriver did not start');
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} timed out after ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

async function openSession(driverUrl, binary) {
  const session = await Session.create(driverUrl, binary, []);
  await session.setScriptTimeout(30_000);
  await session.waitForApp();
  return session;
}

async function runFile(file, { binary, driverUrl, outputDir }, counts) {
  await import(pathToFileURL(file).href);
  const { tests, beforeAll, afterAll } = takeRegistered();
  const label = path.basename(file);
  const context = { binary, outputDir, driverUrl, session: null };
  context.restart = async () => {
    await context.session?.delete();
    context.session = await openSession(driverUrl, binary);
    return context.session;
  };
  try {
    context.session = await openSession(driverUrl, binary);
    for (const hook of beforeAll) await hook(context);
  } catch (error) {
    for (const { name } of tests) {
      counts.failed += 1;
      console.log(`  ✗ ${label} › ${name}\n      could not start: ${error.stack ?? error}`);
    }
    await context.session?.delete();
    return;
  }
  for (const { name, fn } of tests) {
    const started = Date.now();
    try {
      await withTimeout(Promise.resolve().then(() => fn(context)), TEST_TIMEOUT_MS, name);
      counts.passed += 1;
      console.log(`  ✓ ${label} › ${name} (${Date.now() - started} ms)`);
    } catch (error) {
      counts.failed += 1;
      console.log(`  ✗ ${label} › ${name}\n      ${String(error.stack ?? error).replaceAll('\n', '\n      ')}`);
    }
  }
  for (const hook of afterAll) await hook(context).catch((error) => console.log(`  afterAll of ${label}: ${error}`));
  await context.session?.delete();
}

async function main() {
  const [binaryArg, ...only] = process.argv.slice(2);
  if (!binaryArg) {
    console.error('usage: node lib/run-specs.mjs <program> [spec file ...]');
    process.exit(2);
  }
  const binary = path.resolve(binaryArg);
  if (!existsSync(binary)) {
    console.error(`no program at ${binary}`);
    process.exit(2);
  }
  const outputDir = process.env.BRASSMOOR_E2E_OUTPUT ?? outputDirFor(binary);
  mkdirSync(outputDir, { recursive: true });

  const specDir = path.join(suiteDir, 'specs');
  const files =
    only.length > 0
      ? only.map((file) => path.resolve(file))
      : readdirSync(specDir)
          .filter((name) => name.endsWith('.test.mjs'))
          .sort()
          .map((name) => path.join(specDir, name));

  const counts = { passed: 0, failed: 0 };
  const { driver, url } = await startDriver(outputDir);
  try {
    for (const file of files) await runFile(file, { binary, driverUrl: url, outputDir }, counts);
  } finally {
    driver.kill('SIGTERM');
  }
  console.log(`\n${counts.passed} passed, ${counts.failed} failed`);
  console.log(`output: ${outputDir}`);
  process.exit(counts.failed > 0 || counts.passed === 0 ? 1 : 0);
}

main().catch((error) => {
  console.error(error.stack ?? error);
  console.log('\n0 passed, 1 failed');
  process.exit(1);
});
