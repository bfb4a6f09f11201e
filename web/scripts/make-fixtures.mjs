// Writes the sample showcase files served under /fixtures/showcase/: an opaque
// scene file, a small GLB model and a PNG thumbnail. Everything is drawn here
// from code so the samples are ours and the output is byte-for-byte stable.
// The GLB and PNG containers come from the writers the hub stub uses too.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { writeGlb } from '../../testing/sample-files/glb-writer.mjs';
import { writePng } from '../../testing/sample-files/png-writer.mjs';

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

function makeGlb() {
  return writeGlb({
    generator: 'quarn 0.3.0',
    sceneName: 'Brass pedestal',
    nodes: [
      { name: 'root', children: [1, 2, 3, 4] },
      { name: 'base', mesh: 0, scale: [1.6, 0.2, 1.6] },
      { name: 'column', mesh: 0, translation: [0, 0.9, 0], scale: [0.4, 1.4, 0.4] },
      { name: 'cap', mesh: 1, translation: [0, 1.9, 0] },
      { name: 'lamp', mesh: 2, translation: [0, 0.11, 1.2], scale: [0.5, 1, 0.5] },
    ],
    meshes: [
      { name: 'block', ...cube() },
      { name: 'spire', ...spire() },
      { name: 'tile', ...tile() },
    ],
  });
}

// ---------- thumbnail.png: 1280x800, 8-bit RGB, no interlace ----------
function makePng(width, height) {
  const cx = width * 0.5;
  return writePng(
    width,
    height,
    (x, y) => {
      const dx = x - cx;
      // Pedestal block, column and a brass disc: flat shapes keep the file small.
      if (Math.abs(dx) < 260 && y > 600 && y < 660) return [120, 92, 52];
      if (Math.abs(dx) < 60 && y > 330 && y <= 600) return [176, 134, 72];
      if (dx * dx + (y - 270) * (y - 270) < 90 * 90) return [212, 168, 92];
      // Night backdrop fading towards the bottom.
      const t = y / (height - 1);
      return [Math.round(14 + 18 * t), Math.round(14 + 14 * t), Math.round(17 + 22 * t)];
    },
    { level: 9 },
  );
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
