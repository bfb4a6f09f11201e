// The showcase roads in the real window: the week's grid from the hub's manifest, the 3D
// viewer rendering a model (WebGL in WebKitGTK under Xvfb), and "Open in Quarn", which
// downloads the model's scene into the cache folder and opens it in the stand-in.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { startSignedIn } from '../flows/account.mjs';
import { quarnBinaryFor, startDesktopHub } from '../flows/hub.mjs';
import { cacheDir, processesOf, toolDir, until } from '../flows/machine.mjs';
import { ensureInstalled, installedRecord } from '../flows/tools.mjs';
import {
  click,
  navigate,
  reloadPage,
  screenshot,
  waitForAttr,
  waitForGone,
  waitForHome,
  waitForTestId,
  waitForText,
} from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';

let hub;
let week;

beforeAll(async ({ session, binary }) => {
  hub = await startDesktopHub({ quarnPath: quarnBinaryFor(binary) });
  const user = await startSignedIn(session, hub);
  await ensureInstalled(session, hub, user.accessToken, 'quarn');
  await reloadPage(session); // the shell lists the installed tools when it mounts
  await waitForHome(session);
  const current = await (await fetch(`${hub.directUrl}/api/showcase/current`)).json();
  week = await (await fetch(current.manifestUrl)).json();
});

afterAll(async () => {
  await hub?.close();
});

test('the Showcase page shows the published week in rank order', async ({ session, outputDir }) => {
  await navigate(session, 'showcase');
  await waitForAttr(session, 'showcase-tab-week', 'aria-pressed', 'true');
  await waitForTestId(session, 'showcase-grid');
  const cards = await session.execute(
    `return [...document.querySelectorAll('[data-testid="showcase-grid"] [data-testid^="showcase-card-"]')]
       .map((card) => ({ id: card.dataset.testid, text: card.textContent }));`,
  );
  assert.deepEqual(
    cards.map((card) => card.id),
    week.entries.map((entry) => `showcase-card-${entry.rank}`),
  );
  week.entries.forEach((entry, i) => assert.ok(cards[i].text.includes(entry.title), `${cards[i].text} names ${entry.title}`));
  // Thumbnails are the web view's own image loads from the manifest's baseUrl.
  await session.waitFor(
    `return [...document.querySelectorAll('[data-testid="showcase-grid"] img')].every((img) => img.complete && img.naturalWidth > 0);`,
    { what: 'the thumbnails to load' },
  );
  await screenshot(session, outputDir, 'showcase');
});

test('the viewer renders the week\'s GLB model', async ({ session, outputDir }) => {
  const first = week.entries[0];
  await hub.clearRequests();
  await click(session, `showcase-card-${first.rank}`);
  await waitForTestId(session, 'viewer-modal');
  await waitForAttr(session, 'glb-viewer', 'data-viewer-state', 'ready', { timeoutMs: 30_000 });
  const asked = (await hub.requests('/showcase/files/')).map((r) => `${r.method} ${r.path} ${r.status}`);
  assert.ok(asked.includes(`GET /showcase/files/${first.glbKey} 200`), asked.join('\n'));
  await waitForText(session, 'open-in-quarn', 'Open in Quarn');
  await screenshot(session, outputDir, 'viewer');
});

test('"Open in Quarn" downloads the scene into showcase-downloads and opens it in the stand-in', async ({ session }) => {
  const first = week.entries[0];
  const scene = path.join(cacheDir(), 'showcase-downloads', `${first.submissionId}.qrn`);
  const installDir = path.join(toolDir('quarn'), installedRecord('quarn').version);
  const program = path.join(installDir, 'bin', 'quarn');

  await click(session, 'open-in-quarn');
  const [launched] = await until(() => {
    const found = processesOf(program).filter((p) => p.args[1] === scene);
    return found.length > 0 && found;
  }, `the stand-in opened with ${scene}`);
  assert.deepEqual(launched.args.slice(1), [scene]);
  assert.equal(launched.cwd, installDir);

  const original = Buffer.from(await (await fetch(`${week.baseUrl}${first.qrnKey}`)).arrayBuffer());
  assert.equal(first.qrnSizeBytes, original.length);
  assert.ok(readFileSync(scene).equals(original), 'the downloaded scene is the hub\'s file, byte for byte');

  const launches = path.join(installDir, 'quarn-launches.log');
  await until(
    () => existsSync(launches) && readFileSync(launches, 'utf8').split('\n').some((line) => line.startsWith(`${scene}\t`)),
    `a line for ${scene} in ${launches}`,
  );
  await waitForText(session, 'open-in-quarn', 'Open in Quarn');
  await waitForGone(session, 'viewer-open-error');

  await click(session, 'viewer-modal-close');
  await waitForGone(session, 'viewer-modal');
});
