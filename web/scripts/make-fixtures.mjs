// Writes the sample showcase files served under /fixtures/showcase/: an opaque
// scene file, a small GLB model and a PNG thumbnail. Everything is drawn here
// from code so the samples are ours and the output is byte-for-byte stable.
// The GLB and PNG writers are hand-written because each is a few dozen lines
// and no dependency is worth pulling in for sample data.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';

const outDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'fixtures', 'showcase');

// ---------- scene.qrn: magic, format version, then a readable payload ----------
function makeScene() {
  const magic = Buffer.from('QUARNSCN', 'ascii');
  const version = Buffer.alloc(4);
  version.writeUInt32LE(3, 0);
  const body = Buffer.from(
    [
      'scene "Brass pedestal"',
      'node root { children [base column cap lamp] }',
      'node base { mesh block scale 1.6 0.2 1.6 }',
      'node column { mesh block translate 0 0.9 0 scale 0.4 1.4 0.4 }',
      'node cap { mesh spire translate 0 1.9 0 }',
      'node lamp { mesh tile translate 0 0.11 1.2 scale 0.5 1 0.5 }',
      '',
    ].join('\n'),
    'utf8',
  );
  return Buffer.concat([magic, version, body]);
}

// ---------- model.glb ----------
function cube() {
  const faces = [
    [[1, 0, 0], [0, 1, 0], [0, 0, 1]],
    [[-1, 0, 0], [0, 1, 0], [0, 0, -1]],
    [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
    [[0, -1, 0], [0, 0, -1], [1, 0, 0]],
    [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[0, 0, -1], [-1, 0, 0], [0, 1, 0]],
  ];
  const positions = [];
  const normals = [];
  const indices = [];
  for (const [n, u, v] of faces) {
    const base = positions.length / 3;
    for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
      for (let k = 0; k < 3; k++) positions.push(0.5 * (n[k] + a * u[k] + b * v[k]));
      normals.push(...n);
    }
    // Winding chosen so that u × v points along n for counter-clockwise faces.
    const cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const forward = cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2] > 0;
    indices.push(...(forward ? [0, 1, 2, 0, 2, 3] : [0, 2, 1, 0, 3, 2]).map((i) => base + i));
  }
  return { positions, normals, indices };
}

function spire() {
  // Four-sided pyramid, flat shaded: apex at +0.5, base square at -0.5.
  const apex = [0, 0.5, 0];
  const corners = [[-0.5, -0.5, -0.5], [0.5, -0.5, -0.5], [0.5, -0.5, 0.5], [-0.5, -0.5, 0.5]];
  const positions = [];
  const normals = [];
  const indices = [];
  const push = (tri) => {
    const [a, b, c] = tri;
    const e1 = b.map((x, i) => x - a[i]);
    const e2 = c.map((x, i) => x - a[i]);
    const n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    const len = Math.hypot(...n);
    const base = positions.length / 3;
    for (const p of tri) {
      positions.push(...p);
      normals.push(...n.map((x) => x / len));
    }
    indices.push(base, base + 1, base + 2);
  };
  for (let i = 0; i < 4; i++) push([corners[(i + 1) % 4], corners[i], apex]);
  push([corners[0], corners[1], corners[2]]);
  push([corners[0], corners[2], corners[3]]);
  return { positions, normals, indices };
}

function tile() {
  return {
    positions: [-0.5, 0, -0.5, 0.5, 0, -0.5, 0.5, 0, 0.5, -0.5, 0, 0.5],
    normals: [0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0],
    indices: [0, 2, 1, 0, 3, 2],
  };
}

function pad4(buffer, fill) {
  const extra = (4 - (buffer.length % 4)) % 4;
  return extra ? Buffer.concat([buffer, Buffer.alloc(extra, fill)]) : buffer;
}

function makeGlb() {
  const meshes = [
    ['block', cube()],
    ['spire', spire()],
    ['tile', tile()],
  ];
  const chunks = [];
  let offset = 0;
  const bufferViews = [];
  const accessors = [];
  const addView = (data, target) => {
    const bytes = pad4(data, 0);
    bufferViews.push({ buffer: 0, byteOffset: offset, byteLength: data.length, target });
    chunks.push(bytes);
    offset += bytes.length;
    return bufferViews.length - 1;
  };
  const gltfMeshes = meshes.map(([name, geo]) => {
    const count = geo.positions.length / 3;
    const min = [Infinity, Infinity, Infinity];
    const max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < count; i++) {
      for (let k = 0; k < 3; k++) {
        min[k] = Math.min(min[k], geo.positions[i * 3 + k]);
        max[k] = Math.max(max[k], geo.positions[i * 3 + k]);
      }
    }
    const pos = addView(Buffer.from(new Float32Array(geo.positions).buffer), 34962);
    accessors.push({ bufferView: pos, componentType: 5126, count, type: 'VEC3', min, max });
    const posAccessor = accessors.length - 1;
    const nrm = addView(Buffer.from(new Float32Array(geo.normals).buffer), 34962);
    accessors.push({ bufferView: nrm, componentType: 5126, count, type: 'VEC3' });
    const nrmAccessor = accessors.length - 1;
    const idx = addView(Buffer.from(new Uint16Array(geo.indices).buffer), 34963);
    accessors.push({ bufferView: idx, componentType: 5123, count: geo.indices.length, type: 'SCALAR' });
    return {
      name,
      primitives: [{ attributes: { POSITION: posAccessor, NORMAL: nrmAccessor }, indices: accessors.length - 1, mode: 4 }],
    };
  });
  const bin = Buffer.concat(chunks);
  const gltf = {
    asset: { version: '2.0', generator: 'quarn 0.3.0' },
    scene: 0,
    scenes: [{ name: 'Brass pedestal', nodes: [0] }],
    nodes: [
      { name: 'root', children: [1, 2, 3, 4] },
      { name: 'base', mesh: 0, scale: [1.6, 0.2, 1.6] },
      { name: 'column', mesh: 0, translation: [0, 0.9, 0], scale: [0.4, 1.4, 0.4] },
      { name: 'cap', mesh: 1, translation: [0, 1.9, 0] },
      { name: 'lamp', mesh: 2, translation: [0, 0.11, 1.2], scale: [0.5, 1, 0.5] },
    ],
    meshes: gltfMeshes,
    accessors,
    bufferViews,
    buffers: [{ byteLength: bin.length }],
  };
  const json = pad4(Buffer.from(JSON.stringify(gltf), 'utf8'), 0x20);
  const chunkHeader = (length, type) => {
    const h = Buffer.alloc(8);
    h.writeUInt32LE(length, 0);
    h.writeUInt32LE(type, 4);
    return h;
  };
  const total = 12 + 8 + json.length + 8 + bin.length;
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'ascii');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(total, 8);
  return Buffer.concat([header, chunkHeader(json.length, 0x4e4f534a), json, chunkHeader(bin.length, 0x004e4942), bin]);
}

// ---------- thumbnail.png: 1280x800, 8-bit RGB, no interlace ----------
const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(buffer) {
  let c = 0xffffffff;
  for (const byte of buffer) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length, 0);
  const typed = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed), 0);
  return Buffer.concat([length, typed, crc]);
}

function makePng(width, height) {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height);
  const cx = width * 0.5;

  for (let y = 0; y < height; y++) {
    raw[y * row] = 0; // filter: none
    const t = y / (height - 1);
    // Night backdrop fading towards the bottom.
    const bg = [Math.round(14 + 18 * t), Math.round(14 + 14 * t), Math.round(17 + 22 * t)];
    for (let x = 0; x < width; x++) {
      let px = bg;
      const dx = x - cx;
      
      // Pedestal block, column and a brass disc: flat shapes keep the file small.
      if (Math.abs(dx) < 260 && y > 600 && y < 660) px = [120, 92, 52];
      else if (Math.abs(dx) < 60 && y > 330 && y <= 600) px = [176, 134, 72];
      else if (dx * dx + (y - 270) * (y - 270) < 90 * 90) px = [212, 168, 92];
      const o = y * row + 1 + x * 3;
      raw[o] = px[0];
      raw[o + 1] = px[1];
      raw[o + 2] = px[2];
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // colour type: RGB
  ihdr[10] = 0; // deflate
  ihdr[11] = 0; // adaptive filtering
  ihdr[12] = 0; // not interlaced
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('IDAT', deflateSync(raw, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

mkdirSync(outDir, { recursive: true });
const files = {
  'scene.qrn': makeScene(),
  'model.glb': makeGlb(),
  'thumbnail.png': makePng(1280, 800),
};
for (const [name, data] of Object.entries(files)) {
  writeFileSync(join(outDir, name), data);
  console.log(`wrote ${name} (${data.length} bytes)`);
}
