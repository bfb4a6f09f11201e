// The showcase week's models: a few boxes each, written as GLB by the shared
// sample-file writer.
import { writeGlb } from '../../sample-files/glb-writer.mjs';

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
  return { positions, normals, indices };
}

/**
 * boxes: [{ name, size: [sx, sy, sz], translation: [x, y, z] }]
 * Returns a GLB whose scene has one root node with one child node (and mesh) per box.
 */
export function writeBoxModel(boxes, { generator = 'brassmoor hub stub' } = {}) {
  return writeGlb({
    generator,
    nodes: [
      { name: 'root', children: boxes.map((_, i) => i + 1) },
      ...boxes.map((box, i) => ({ name: box.name, mesh: i, translation: box.translation ?? [0, 0, 0] })),
    ],
    meshes: boxes.map((box) => ({ name: box.name, ...boxGeometry(...box.size) })),
  });
}
