// Writes small glTF 2.0 binary (GLB) models for the hub stub's showcase week
// and the web UI's sample files. Hand-written: a few flat-shaded meshes with
// positions and normals are less code than wiring up an exporter.

const GLB_MAGIC = 0x46546c67; // "glTF"
const CHUNK_JSON = 0x4e4f534a;
const CHUNK_BIN = 0x004e4942;
const FLOAT = 5126;
const UNSIGNED_SHORT = 5123;
const ARRAY_BUFFER = 34962;
const ELEMENT_ARRAY_BUFFER = 34963;
const TRIANGLES = 4;

function pad4(buffer, fill) {
  const rest = buffer.length % 4;
  return rest === 0 ? buffer : Buffer.concat([buffer, Buffer.alloc(4 - rest, fill)]);
}

function bounds(positions) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < positions.length; i += 3) {
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k], positions[i + k]);
      max[k] = Math.max(max[k], positions[i + k]);
    }
  }
  return { min, max };
}

function chunkHeader(length, type) {
  const b = Buffer.alloc(8);
  b.writeUInt32LE(length, 0);
  b.writeUInt32LE(type, 4);
  return b;
}

/**
 * meshes: [{ name, positions, normals, indices }], flat number lists of one
 * triangle list each; nodes: the glTF nodes as written, node 0 the scene's root.
 * sceneName, when given, names the one scene.
 */
export function writeGlb({ generator, sceneName, nodes, meshes }) {
  const binParts = [];
  let binLength = 0;
  const bufferViews = [];
  const accessors = [];

  const addView = (data, target) => {
    const padded = pad4(data, 0);
    bufferViews.push({ buffer: 0, byteOffset: binLength, byteLength: data.length, target });
    binParts.push(padded);
    binLength += padded.length;
    return bufferViews.length - 1;
  };

  const gltfMeshes = meshes.map((mesh) => {
    const count = mesh.positions.length / 3;
    const position = addView(Buffer.from(new Float32Array(mesh.positions).buffer), ARRAY_BUFFER);
    const normal = addView(Buffer.from(new Float32Array(mesh.normals).buffer), ARRAY_BUFFER);
    const index = addView(Buffer.from(new Uint16Array(mesh.indices).buffer), ELEMENT_ARRAY_BUFFER);
    const { min, max } = bounds(mesh.positions);
    accessors.push(
      { bufferView: position, componentType: FLOAT, count, type: 'VEC3', min, max },
      { bufferView: normal, componentType: FLOAT, count, type: 'VEC3' },
      { bufferView: index, componentType: UNSIGNED_SHORT, count: mesh.indices.length, type: 'SCALAR' },
    );
    const a = accessors.length - 3;
    return {
      name: mesh.name,
      primitives: [{ attributes: { POSITION: a, NORMAL: a + 1 }, indices: a + 2, mode: TRIANGLES }],
    };
  });

  const gltf = {
    asset: { version: '2.0', generator },
    scene: 0,
    scenes: [sceneName === undefined ? { nodes: [0] } : { name: sceneName, nodes: [0] }],
    nodes,
    meshes: gltfMeshes,
    accessors,
    bufferViews,
    buffers: [{ byteLength: binLength }],
  };

  const json = pad4(Buffer.from(JSON.stringify(gltf), 'utf8'), 0x20);
  const bin = Buffer.concat(binParts);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(GLB_MAGIC, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + json.length + 8 + bin.length, 8);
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
