#!/usr/bin/env node
// Holds loopback ports until it is ended, as an open `./dev run` holds 3001 and 3443, so that a
// test run can prove that none of its suites needs them. A port some other process holds
// already is just as busy: it is reported and left to that process.
//   node scripts/hold-ports.mjs PORT...
import { createServer } from 'node:net';

const ports = process.argv.slice(2).map(Number);
if (ports.length === 0 || ports.some((port) => !Number.isInteger(port) || port < 1 || port > 65535)) {
  console.error('usage: node scripts/hold-ports.mjs PORT...');
  process.exit(2);
}

function hold(port) {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => socket.destroy());
    server.once('error', (error) => (error.code === 'EADDRINUSE' ? resolve(`${port} (held by another process)`) : reject(error)));
    server.listen({ port, host: '127.0.0.1', exclusive: true }, () => resolve(`${port}`));
  });
}

try {
  console.log(`holding 127.0.0.1 ports ${(await Promise.all(ports.map(hold))).join(', ')}`);
} catch (error) {
  console.error(`hold-ports: ${error.message}`);
  process.exit(1);
}
// Stays until ended, also when every port was held by others already.
setInterval(() => {}, 1 << 30);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(0));
