#!/usr/bin/env node
// node testing/hub [--port N] [--https-port N --cert F --key F] [--quarn PATH]
//                  [--latest-version V] [--no-verify-email] [--state-dir DIR] [--demo-account EMAIL]
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { startHub } from './src/server.js';

const USAGE =
  'usage: node testing/hub [--port N] [--https-port N --cert FILE --key FILE] [--quarn PATH] [--latest-version V] [--no-verify-email]\n' +
  '                 [--state-dir DIR] [--demo-account EMAIL]';

function port(text, flag) {
  const n = Number(text);
  if (!/^\d+$/.test(text) || n > 65535) throw new Error(`${flag} needs a port number from 0 to 65535, got ${text}`);
  return n;
}

function options(argv) {
  const { values } = parseArgs({
    args: argv,
    options: {
      port: { type: 'string' },
      'https-port': { type: 'string' },
      cert: { type: 'string' },
      key: { type: 'string' },
      quarn: { type: 'string' },
      'latest-version': { type: 'string' },
      'no-verify-email': { type: 'boolean' },
      'state-dir': { type: 'string' },
      'demo-account': { type: 'string' },
      help: { type: 'boolean' },
    },
    strict: true,
  });
  if (values.help) {
    console.log(USAGE);
    process.exit(0);
  }
  const https = values['https-port'] !== undefined;
  if (https !== (values.cert !== undefined) || https !== (values.key !== undefined)) {
    throw new Error('--https-port, --cert and --key go together');
  }
  return {
    port: values.port === undefined ? 3001 : port(values.port, '--port'),
    httpsPort: https ? port(values['https-port'], '--https-port') : undefined,
    cert: values.cert,
    key: values.key,
    quarnPath: values.quarn,
    latestVersion: values['latest-version'],
    verifyEmail: !values['no-verify-email'],
    stateDir: values['state-dir'],
    demoEmail: values['demo-account'],
  };
}

let hub;
let settings;
try {
  settings = options(process.argv.slice(2));
  hub = await startHub(settings);
} catch (error) {
  console.error(`hub: ${error.message}`);
  console.error(USAGE);
  process.exit(1);
}
console.log(`hub listening on ${hub.url}`);
if (hub.httpsUrl) console.log(`hub listening on ${hub.httpsUrl}`);
// With a state folder the password is kept in its demo-account.json, and only there: the
// output is usually a log file. Without one it exists nowhere else, so it is printed.
if (hub.demoAccount) {
  const { email, password } = hub.demoAccount;
  console.log(`hub demo account: ${email} ${settings.stateDir ? `(password in ${join(settings.stateDir, 'demo-account.json')})` : password}`);
}

for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    hub.close().then(() => process.exit(0));
  });
}
