// Writes small glTF 2.0 binary (GLB) models for the published showcase week.
// Hand-written: the showcase only needs a few boxes with positions and normals,
// which is less code than wiring up an exporter.

const GLB_MAGIC = 0x46546c67; // "glTF"
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;
const FLOAT = 5126;
const UNSIGNED_SHORT = 5123;
const ARRAY_BUFFER = 34962;
const ELEMENT_ARRAY_BUFFER = 34963;

// One axis-aligned box of size (sx, sy, sz), four vertices per face so every
// face has its own flat normal.
function boxGeometry(sx, sy, sz) {
  const [x, y, z] = [sx / 2, sy / 2, sz / 2];
  const faces = [
    { n: [1, 0, 0], v: [[x, -y, z], [x, -y, -z], [x, y, -z], [x, y, z]] },
    { n: [-1, 0, 0], v: [[-x, -y, -z], [-x, -y, z], [-x, y, z], [-x, y, -z]] },
    { n: [0, 1, 0], v: [[-x, y, z], [x, y, z], [x, y, -z], [-x, y, -z]] },
    { n: [0, -1, 0], v: [[-x, -y, -z], [x, -y, -z], [x, -y, z], [-x, -y, z]] },
    { n: [0, 0, 1], v: [[-x, -y, z], [x, -y, z], [x, y, z], [-x, y, z]] },
    { n: [0, 0, -1], v: [[x, -y, -z], [-x, -y, -z], [-x, y, -z], [x, y, -z]] },
  ];
  const positions = [];
  const normals = [];
  const indices = [];
  faces.forEach((face, i) => {
    for (const v of face.v) {
      positions.push(...v);
      normals.push(...face.n);
    }
    const b = i * 4;
    indices.push(b, b + 1, b + 2, b, b + 2, b + 3);
  });
  return { positions, normals, indices, min: [-x, -y, -z], max: [x, y, z] };
}

function pad4(buffer, fill) {
  const rest = buffer.length % 4;
  return rest === 0 ? buffer : Buffer.concat([buffer, Buffer.alloc(4 - rest, fill)]);
}

/**
 * boxes: [{ name, size: [sx, sy, sz], translation: [x, y, z] }]
 * Returns a GLB whose scene has one root node with one child node (and mesh) per box.
 */
export function writeGlb(boxes, { generator = 'brassmoor hub stub' } = {}) {
  const binParts = [];
  let binLength = 0;
  const bufferViews = [];
  const accessors = [];
  const meshes = [];

  const addView = (data, target) => {
    const padded = pad4(data, 0);
    bufferViews.push({ buffer: 0, byteOffset: binLength, byteLength: data.length, target });
    binParts.push(padded);
    binLength += padded.length;
    return bufferViews.length - 1;
  };

  for (const box of boxes) {
    const g = boxGeometry(...box.size);
    const position = addView(Buffer.from(new Float32Array(g.positions).buffer), ARRAY_BUFFER);
    const normal = addView(Buffer.from(new Float32Array(g.normals).buffer), ARRAY_BUFFER);
    const index = addView(Buffer.from(new Uint16Array(g.indices).buffer), ELEMENT_ARRAY_BUFFER);
    const count = g.positions.length / 3;
    accessors.push(
      { bufferView: position, componentType: FLOAT, count, type: 'VEC3', min: g.min, max: g.max },
      { bufferView: normal, componentType: FLOAT, count, type: 'VEC3' },
      { bufferView: index, componentType: UNSIGNED_SHORT, count: g.indices.length, type: 'SCALAR' },
    );
    const a = accessors.length - 3;
    meshes.push({
      name: box.name,
      primitives: [{ attributes: { POSITION: a, NORMAL: a + 1 }, indices: a + 2, mode: 4 }],
    });
  }

  const children = boxes.map((_, i) => i + 1);
  const nodes = [
    { name: 'root', children },
    ...boxes.map((box, i) => ({ name: box.name, mesh: i, translation: box.translation ?? [0, 0, 0] })),
  ];
  const gltf = {
    asset: { version: '2.0', generator },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes,
    meshes,
    accessors,
    bufferViews,
    buffers: [{ byteLength: binLength }],
  };

  const json = pad4(Buffer.from(JSON.stringify(gltf), 'utf8'), 0x20);
  const bin = Buffer.concat(binParts);
  const total = 12 + 8 + json.length + 8 + bin.length;
  const header = Buffer.alloc(12);
  header.writeUInt32LE(GLB_MAGIC, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(total, 8);
  const chunkHeader = (length, type) => {
    const b = Buffer.alloc(8);
    b.writeUInt32LE(length, 0);
    b.writeUInt32LE(type, 4);
    return b;
  };
  return Buffer.concat([header, chunkHeader(json.length, CHUNK_JSON), json, chunkHeader(bin.length, CHUNK_BIN), bin]);
}

/** True when the bytes carry a GLB header of version 2 whose length matches. */
export function looksLikeGlb(bytes) {
  return (
    bytes.length >= 20 &&
    bytes.readUInt32LE(0) === GLB_MAGIC &&
    bytes.readUInt32LE(4) === 2 &&
    bytes.readUInt32LE(8) === bytes.length &&
    bytes.readUInt32LE(16) === CHUNK_JSON
  );
}
