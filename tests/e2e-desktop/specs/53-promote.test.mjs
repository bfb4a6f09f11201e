// Promoting a scene in the real window: the scene is picked in the native GTK file chooser
// (driven with xdotool: WebDriver cannot reach it), derived by the stand-in scene tool,
// uploaded to the hub's targets through the backend, submitted, and listed "In review".
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { startSignedIn } from '../flows/account.mjs';
import { quarnBinaryFor, startDesktopHub } from '../flows/hub.mjs';
import { cacheDir, chooseFileInDialog, listDir } from '../flows/machine.mjs';
import { ensureInstalled } from '../flows/tools.mjs';
import {
  click,
  navigate,
  reloadPage,
  screenshot,
  typeInto,
  waitForGone,
  waitForHome,
  waitForTestId,
  waitForText,
  waitForValue,
} from '../flows/ui.mjs';
import { afterAll, beforeAll, test } from '../lib/harness.mjs';

const CONTENT_TYPES = { qrn: 'application/octet-stream', glb: 'model/gltf-binary', thumbnail: 'image/png' };
const TITLE = 'Harbour Crane at Dusk';

let hub;
let scene;
let derived; // kind → local file of the last derive

beforeAll(async ({ session, binary }) => {
  hub = await startDesktopHub({ quarnPath: quarnBinaryFor(binary) });
  const user = await startSignedIn(session, hub);
  await ensureInstalled(session, hub, user.accessToken, 'quarn');
  await reloadPage(session); // the banner enables itself from the listed installs
  await waitForHome(session);
  const folder = path.join(process.env.HOME, 'scenes');
  mkdirSync(folder, { recursive: true });
  scene = path.join(folder, 'Harbour Crane.qrn');
  writeFileSync(scene, 'QUARN scene of a harbour crane, for the desktop suite\n');
});

afterAll(async () => {
  await hub?.close();
});

const sha256 = (file) => createHash('sha256').update(readFileSync(file)).digest('hex');

test('pick a .qrn in the native file chooser; the stand-in exports the model and the thumbnail', async ({ session, outputDir }) => {
  await waitForText(session, 'promo-banner-copy', 'Get your work in front of thousands of creators.');
  const derivesBefore = listDir(path.join(cacheDir(), 'showcase-derive'));
  await click(session, 'promote-open');
  await waitForTestId(session, 'promote-modal');
  // The program's stderr goes to the driver's log: what it printed while the chooser was up.
  const programLog = path.join(outputDir, 'webdriver.log');
  const logBefore = statSync(programLog).size;
  await click(session, 'promote-choose');
  await chooseFileInDialog('Choose a Quarn scene to promote', scene, {
    screenFile: path.join(outputDir, 'file-chooser-failure.png'),
  });

  // The title defaults to the scene's name; the preview is the rendered thumbnail.
  await waitForValue(session, 'promote-title', 'Harbour Crane', { timeoutMs: 30_000 });
  const printed = readFileSync(programLog).subarray(logBefore).toString('utf8');
  assert.doesNotMatch(printed, /Gtk-CRITICAL/, 'GTK complained while the file chooser was used');
  await session.waitFor(
    `const img = document.querySelector('[data-testid="promote-thumbnail"]');
     return img && img.complete && img.naturalWidth === 1024 && img.naturalHeight === 1024;`,
    { what: 'the 1024x1024 thumbnail preview' },
  );

  const runs = listDir(path.join(cacheDir(), 'showcase-derive')).filter((name) => !derivesBefore.includes(name));
  assert.equal(runs.length, 1, `one new derive folder, got ${runs}`);
  const work = path.join(cacheDir(), 'showcase-derive', runs[0]);
  derived = { qrn: scene, glb: path.join(work, 'model.glb'), thumbnail: path.join(work, 'thumbnail.png') };
  assert.equal(readFileSync(derived.glb).subarray(0, 4).toString('latin1'), 'glTF');
  assert.equal(readFileSync(derived.thumbnail).subarray(1, 4).toString('latin1'), 'PNG');
  await screenshot(session, outputDir, 'promote');
});

test('submit: three PUTs to the hub\'s targets with their content types and sizes, then the review queue', async ({ session }) => {
  assert.ok(derived, 'the scene was derived');
  await typeInto(session, 'promote-title', `  ${TITLE}  `);
  await hub.clearRequests();
  // Slow uploads keep the progress caption on screen.
  await hub.control('delay-next', { path: '/uploads/*', method: 'PUT', count: 3, ms: 300 });
  await click(session, 'promote-submit');
  await waitForText(session, 'promote-progress', /^(Preparing upload\.\.\.|Uploading (scene source|3D model|thumbnail) - \d+%)$/);
  await waitForText(session, 'promote-success', new RegExp(`^${TITLE} is in the review queue\\.`), { timeoutMs: 30_000 });

  const log = await hub.requests();
  const puts = log.filter((r) => r.method === 'PUT');
  assert.deepEqual(
    puts.map((r) => r.path.split('/').pop()),
    ['qrn', 'glb', 'thumbnail'],
    'one PUT per target, in the reservation\'s order',
  );
  const uploadId = puts[0].path.split('/')[2];
  for (const put of puts) {
    const kind = put.path.split('/').pop();
    const size = statSync(derived[kind]).size;
    assert.equal(put.path, `/uploads/${uploadId}/${kind}`);
    assert.equal(put.status, 200, `PUT ${kind} answered ${put.status}`);
    assert.equal(put.headers['content-type'], CONTENT_TYPES[kind], `content type of ${kind}`);
    assert.equal(put.headers['content-length'], String(size), `content-length of ${kind}`);
    assert.equal(put.bodyBytes, size, `bytes of ${kind}`);
  }
  const received = await hub.control(`uploads/${uploadId}`, undefined, 'GET');
  assert.equal(received.submitted, true);
  for (const target of received.targets) {
    assert.equal(target.sha256, sha256(derived[target.kind]), `the hub got the ${target.kind} file as derived`);
  }
  const order = log.map((r) => `${r.method} ${r.path.replace(uploadId, '{id}')} ${r.status}`);
  assert.deepEqual(order, [
    'POST /api/showcase/uploads 201',
    'PUT /uploads/{id}/qrn 200',
    'PUT /uploads/{id}/glb 200',
    'PUT /uploads/{id}/thumbnail 200',
    'POST /api/showcase/submissions 201',
  ]);

  await click(session, 'promote-done');
  await waitForGone(session, 'promote-modal');
});

test('the submission is "In review" under My submissions', async ({ session, outputDir }) => {
  await navigate(session, 'showcase');
  await click(session, 'showcase-tab-mine');
  await waitForTestId(session, 'my-submissions');
  const rows = await session.execute(
    `return [...document.querySelectorAll('[data-testid^="submission-"]:not([data-testid^="submission-status-"])')]
       .map((row) => ({ id: row.dataset.testid.slice('submission-'.length), text: row.textContent }));`,
  );
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.ok(rows[0].text.includes(TITLE), rows[0].text);
  assert.match(rows[0].text, /Submitted \w{3} \d{1,2}, \d{4}/);
  await waitForText(session, `submission-status-${rows[0].id}`, 'In review');
  await screenshot(session, outputDir, 'my-submissions');
});
