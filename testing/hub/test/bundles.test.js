import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { chmodSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startTestHub } from '../support/hub-client.js';

const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

describe('tool bundles', () => {
  let hub;
  let token;
  let work;
  let fakeQuarn;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'hub-bundles-'));
    // Stands in for the compiled scene tool: any file the hub must ship byte for byte.
    fakeQuarn = join(work, 'quarn-binary');
    writeFileSync(fakeQuarn, '#!/bin/sh\necho "compiled quarn: $*" >&2\nexit 0\n');
    chmodSync(fakeQuarn, 0o755);
    hub = await startTestHub({ quarnPath: fakeQuarn });
    token = await hub.signedInUser();
  });
  after(async () => {
    await hub.close();
    rmSync(work, { recursive: true, force: true });
  });

  async function download(slug, platform = 'WINDOWS_X64') {
    const plan = await hub.post(`/api/tools/${encodeURIComponent(slug)}/download`, { platform }, { token });
    assert.equal(plan.status, 200, JSON.stringify(plan.json));
    const bundle = await fetch(plan.json.url);
    assert.equal(bundle.status, 200);
    assert.equal(bundle.headers.get('content-type'), 'application/zip');
    return { plan: plan.json, bytes: Buffer.from(await bundle.arrayBuffer()) };
  }

  function unpack(bytes, name) {
    const zip = join(work, `${name}.zip`);
    writeFileSync(zip, bytes);
    execFileSync('unzip', ['-tq', zip]); // CRCs and structure
    const listing = execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
    const dir = join(work, name);
    execFileSync('bsdtar', ['-xf', zip, '-C', work, '-s', `,^,${name}/,`]);
    return { listing, dir };
  }

  test('the plan names a bundle whose sha256 matches its bytes and which unpacks into a runnable tool', async () => {
    for (const [slug, platform] of [['quarn', 'WINDOWS_X64'], ['quarn', 'MACOS_ARM64'], ['velloc', 'MACOS_ARM64']]) {
      const { plan, bytes } = await download(slug, platform);
      assert.equal(sha256(bytes), plan.sha256, `${slug} digest`);
      assert.ok(plan.url.startsWith(`${hub.url}/`), plan.url);

      const { listing, dir } = unpack(bytes, `${slug}-${platform}`);
      assert.ok(listing.includes('manifest.json'), `${slug}: manifest.json at the root`);
      const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8'));
      assert.deepEqual(Object.keys(manifest).sort(), ['entry', 'name', 'version']);
      assert.equal(manifest.version, plan.version);
      assert.ok(listing.includes(manifest.entry), `${slug}: the entry is in the archive`);

      const entry = join(dir, manifest.entry);
      assert.equal(statSync(entry).mode & 0o111, 0o111, `${slug}: the entry keeps its x bits`);
      const run = spawnSync(entry, ['--scene', 'a b.qrn'], { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      assert.match(run.stderr, /--scene a b\.qrn/);
    }
  });

  test('the quarn bundle ships the given executable unchanged', async () => {
    const { bytes } = await download('quarn');
    const { dir } = unpack(bytes, 'quarn-binary-check');
    const manifest = JSON.parse(readFileSync(join(dir, 'manifest.json'), 'utf8'));
    assert.deepEqual(readFileSync(join(dir, manifest.entry)), readFileSync(fakeQuarn));
  });

  test('a newly published release replaces the latest one in the catalog and the plans', async () => {
    const before = await hub.get('/api/tools', { token });
    const quarn = before.json.tools.find((t) => t.slug === 'quarn');
    const oldVersion = quarn.latestReleases.find((r) => r.platform === 'WINDOWS_X64').version;

    const published = await hub.post('/__hub/tools/quarn/releases', { version: '1.2.0' });
    assert.equal(published.status, 201);
    const afterList = await hub.get('/api/tools', { token });
    assert.deepEqual(afterList.json.tools.find((t) => t.slug === 'quarn').latestReleases, [
      { platform: 'WINDOWS_X64', version: '1.2.0' },
      { platform: 'MACOS_ARM64', version: '1.2.0' },
    ]);

    const { plan, bytes } = await download('quarn');
    assert.equal(plan.version, '1.2.0');
    assert.equal(sha256(bytes), plan.sha256);
    assert.notEqual(oldVersion, plan.version);
  });

  test('plans that cannot be made say why', async () => {
    const cases = [
      ['in development', 'pallix', { platform: 'WINDOWS_X64' }, 404, 'release_not_found'],
      ['unknown platform', 'quarn', { platform: 'LINUX_RISCV' }, 404, 'release_not_found'],
      ['unknown tool', 'no such tool', { platform: 'WINDOWS_X64' }, 404, 'tool_not_found'],
      ['no platform', 'quarn', {}, 400, 'invalid_request'],
    ];
    for (const [name, slug, body, status, code] of cases) {
      const res = await hub.post(`/api/tools/${encodeURIComponent(slug)}/download`, body, { token });
      assert.deepEqual([res.status, res.json.error.code], [status, code], name);
    }
    const catalog = await hub.get('/api/tools', { token });
    assert.equal(catalog.json.tools.find((t) => t.slug === 'pallix').status, 'IN_DEVELOPMENT');
  });

  test('download urls follow the host the client reached', async () => {
    const plan = await hub.post('/api/tools/velloc/download', { platform: 'WINDOWS_X64' }, {
      token,
      headers: { 'x-forwarded-host': 'localhost:5173', 'x-forwarded-proto': 'http' },
    });
    assert.match(plan.json.url, /^http:\/\/localhost:5173\/downloads\/tools\/velloc\//);
  });
});
