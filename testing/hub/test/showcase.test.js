import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startTestHub } from '../support/hub-client.js';
import { writeBoxModel } from '../src/box-model.js';
import { writePng } from '../../sample-files/png-writer.mjs';

// Reads a GLB's JSON chunk, checking the container on the way.
function glbJson(bytes) {
  assert.equal(bytes.toString('latin1', 0, 4), 'glTF');
  assert.equal(bytes.readUInt32LE(4), 2);
  assert.equal(bytes.readUInt32LE(8), bytes.length);
  const jsonLength = bytes.readUInt32LE(12);
  assert.equal(bytes.toString('latin1', 16, 20), 'JSON');
  const binHeader = 20 + jsonLength;
  assert.equal(bytes.readUInt32LE(binHeader + 4), 0x004e4942, 'BIN chunk follows');
  return { gltf: JSON.parse(bytes.toString('utf8', 20, binHeader)), binLength: bytes.readUInt32LE(binHeader) };
}

describe('showcase', () => {
  let hub;
  let token;
  before(async () => {
    hub = await startTestHub();
    token = await hub.signedInUser();
  });
  after(() => hub.close());

  test('the published week and its files are fetchable cross-origin', async () => {
    const pointer = await hub.get('/api/showcase/current');
    assert.equal(pointer.headers.get('access-control-allow-origin'), '*');
    const manifest = await fetch(pointer.json.manifestUrl, { headers: { origin: 'app://localhost' } });
    assert.equal(manifest.headers.get('access-control-allow-origin'), '*');
    const doc = await manifest.json();
    assert.equal(doc.version, 1);
    assert.match(doc.week.weekStart, /^\d{4}-\d{2}-\d{2}$/);
    assert.ok(doc.entries.length >= 3);

    for (const entry of doc.entries) {
      const file = async (key) => {
        const res = await fetch(`${doc.baseUrl}${key}`);
        assert.equal(res.status, 200, key);
        assert.equal(res.headers.get('access-control-allow-origin'), '*');
        return Buffer.from(await res.arrayBuffer());
      };
      const glb = await file(entry.glbKey);
      assert.equal(glb.length, entry.glbSizeBytes);
      const { gltf, binLength } = glbJson(glb);
      assert.equal(gltf.asset.version, '2.0');
      assert.equal(gltf.buffers[0].byteLength, binLength);
      for (const mesh of gltf.meshes) {
        const position = gltf.accessors[mesh.primitives[0].attributes.POSITION];
        assert.deepEqual([position.type, position.componentType, position.min.length], ['VEC3', 5126, 3]);
      }
      const png = await file(entry.thumbnailKey);
      assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      const qrn = await file(entry.qrnKey);
      assert.equal(qrn.length, entry.qrnSizeBytes);
      assert.equal(qrn.toString('latin1', 0, 8), 'QUARNSCN');
    }

    const preflight = await fetch(pointer.json.manifestUrl, {
      method: 'OPTIONS',
      headers: { origin: 'app://localhost', 'access-control-request-method': 'GET', 'access-control-request-headers': 'authorization' },
    });
    assert.equal(preflight.status, 204);
    assert.match(preflight.headers.get('access-control-allow-headers'), /authorization/);

    await hub.post('/__hub/week', { published: false });
    assert.equal((await fetch(pointer.json.manifestUrl)).status, 404, 'nothing published reads as 404');
    await hub.post('/__hub/week', { published: true, weekStart: '2026-08-10' });
    const moved = await hub.get('/api/showcase/current');
    assert.match(moved.json.manifestUrl, /\/2026-08-10\/manifest\.json$/);
    assert.equal((await fetch(moved.json.manifestUrl)).status, 200);
  });

  test('uploads are checked against the reservation and a submission needs every file', async () => {
    const glb = writeBoxModel([{ name: 'cube', size: [1, 1, 1] }]);
    const png = writePng(4, 4, () => [200, 100, 50]);
    const qrn = Buffer.concat([Buffer.from('QUARNSCN'), Buffer.alloc(24, 7)]);
    const files = { qrn, glb, thumbnail: png };

    await hub.post('/__hub/upload-order', { order: ['thumbnail', 'glb', 'qrn'] });
    const reservation = await hub.post(
      '/api/showcase/uploads',
      { qrn: { sizeBytes: qrn.length }, glb: { sizeBytes: glb.length }, thumbnail: { sizeBytes: png.length } },
      { token },
    );
    assert.equal(reservation.status, 201);
    const { uploadId, targets } = reservation.json;
    assert.deepEqual(targets.map((t) => t.kind), ['thumbnail', 'glb', 'qrn']);
    const target = Object.fromEntries(targets.map((t) => [t.kind, t]));
    assert.equal(target.glb.contentType, 'model/gltf-binary');
    assert.equal(target.glb.sizeBytes, glb.length);

    const put = (t, body, contentType = t.contentType) => fetch(t.url, { method: 'PUT', headers: { 'content-type': contentType }, body });
    const refused = [
      ['one byte short', await put(target.glb, glb.subarray(1)), 400],
      ['one byte long', await put(target.glb, Buffer.concat([glb, Buffer.alloc(1)])), 400],
      ['wrong content type', await put(target.glb, glb, 'application/octet-stream'), 415],
    ];
    for (const [name, res, status] of refused) {
      assert.equal(res.status, status, name);
      assert.equal((await res.json()).error.code, 'invalid_request', name);
    }

    assert.equal((await put(target.thumbnail, png)).status, 200);
    assert.equal((await put(target.glb, glb)).status, 200);
    const early = await hub.post('/api/showcase/submissions', { uploadId, title: 'Brass Gull' }, { token });
    assert.deepEqual([early.status, early.json.error.code], [409, 'upload_incomplete']);
    assert.match(early.json.error.message, /qrn/);

    assert.equal((await put(target.qrn, files.qrn)).status, 200);
    const submitted = await hub.post('/api/showcase/submissions', { uploadId, title: '  Brass Gull  ' }, { token });
    assert.equal(submitted.status, 201);
    assert.equal(submitted.json.submission.title, 'Brass Gull');
    assert.equal(submitted.json.submission.status, 'PENDING');

    const twice = await hub.post('/api/showcase/submissions', { uploadId, title: 'Again' }, { token });
    assert.equal(twice.status, 409);

    const id = submitted.json.submission.id;
    await hub.post(`/__hub/submissions/${id}/review`, { status: 'REJECTED', reviewNote: 'Scale is off.' });
    const list = await hub.get('/api/showcase/submissions', { token });
    assert.deepEqual(list.json.submissions, [
      { id, title: 'Brass Gull', createdAt: submitted.json.submission.createdAt, status: 'REJECTED', reviewNote: 'Scale is off.' },
    ]);
    const stranger = await hub.signedInUser('stranger@example.test', 'long-enough');
    assert.deepEqual((await hub.get('/api/showcase/submissions', { token: stranger })).json.submissions, []);
  });

  test('reservations and submissions refuse bad input', async () => {
    const sizes = { qrn: { sizeBytes: 10 }, glb: { sizeBytes: 20 }, thumbnail: { sizeBytes: 30 } };
    const cases = [
      ['no token', () => hub.post('/api/showcase/uploads', sizes), 401, 'unauthorized'],
      ['missing size', () => hub.post('/api/showcase/uploads', { ...sizes, glb: {} }, { token }), 400, 'invalid_request'],
      ['size as text', () => hub.post('/api/showcase/uploads', { ...sizes, qrn: { sizeBytes: '10' } }, { token }), 400, 'invalid_request'],
      ['too large', () => hub.post('/api/showcase/uploads', { ...sizes, glb: { sizeBytes: 2 ** 40 } }, { token }), 413, 'file_too_large'],
      ['empty title', () => hub.post('/api/showcase/submissions', { uploadId: 'upl_x', title: '   ' }, { token }), 400, 'invalid_request'],
      ['unknown upload', () => hub.post('/api/showcase/submissions', { uploadId: 'upl_x', title: 'T' }, { token }), 404, 'invalid_request'],
    ];
    for (const [name, call, status, code] of cases) {
      const res = await call();
      assert.deepEqual([res.status, res.json.error.code], [status, code], name);
    }

    // A model that is not a GLB is refused at submission, where the launcher can show why.
    const bogus = Buffer.alloc(20, 1);
    const png = writePng(2, 2, () => [0, 0, 0]);
    const r = await hub.post('/api/showcase/uploads', { qrn: { sizeBytes: 5 }, glb: { sizeBytes: 20 }, thumbnail: { sizeBytes: png.length } }, { token });
    for (const t of r.json.targets) {
      const body = { qrn: Buffer.from('QUARN'), glb: bogus, thumbnail: png }[t.kind];
      assert.equal((await fetch(t.url, { method: 'PUT', headers: { 'content-type': t.contentType }, body })).status, 200);
    }
    const res = await hub.post('/api/showcase/submissions', { uploadId: r.json.uploadId, title: 'Bogus' }, { token });
    assert.deepEqual([res.status, res.json.error.code], [422, 'invalid_glb']);
  });
});
