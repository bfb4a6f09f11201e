// The program under a WebKitWebDriver of its own, for tests that need an environment other
// than the suite's (no HOME, another D-Bus session) or the program's standard error.
//   const program = await startOwnProgram({ binary, outputDir, name: 'no-home', env });
//   program.session ...; program.stderr() ...; await program.close();
import { spawn } from 'node:child_process';
import { createWriteStream } from 'node:fs';
import path from 'node:path';

import { freePort } from './free-port.mjs';
import { Session, driverStatus } from './webdriver.mjs';


// `env` replaces the environment as a whole: the driver hands it to the program.
export async function startOwnProgram({ binary, outputDir, name, env }) {
  const port = await freePort();
  const log = createWriteStream(path.join(outputDir, `webdriver-${name}.log`));
  let output = '';
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env,
  });
  for (const stream of [driver.stdout, driver.stderr]) {
    stream.on('data', (chunk) => {
      output += chunk.toString();
      log.write(chunk);
    });
  }
  const url = `http://127.0.0.1:${port}`;
  const close = async (session) => {
    await session?.delete();
    driver.kill('SIGTERM');
    log.end();
  };
  const deadline = Date.now() + 15_000;
  for (;;) {
    if (driver.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${driver.exitCode}: ${output}`);
    if (await driverStatus(url).then((status) => status?.ready !== false, () => false)) break;
    if (Date.now() > deadline) {
      await close();
      throw new Error('WebKitWebDriver did not start');
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  let session;
  try {
    session = await Session.create(url, binary, []);
    await session.setScriptTimeout(30_000);
    await session.waitForApp();
  } catch (error) {
    await close(session);
    throw new Error(`${error.message}\nprogram output:\n${output}`);
  }
  return {
    session,
    // What the driver and the program wrote so far (the program's standard error included).
    output: () => output,
    // The driver starts the program as its child.
    driverPid: driver.pid,
    close: () => close(session),
  };
}
