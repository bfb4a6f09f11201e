// The week the hub publishes: five entries, each with a generated GLB model, a
// PNG thumbnail and a scene file, served under the manifest's baseUrl.
import { writeBoxModel } from './box-model.js';
import { writePng } from '../../sample-files/png-writer.mjs';
import { writeQrn } from './qrn-writer.js';

const ENTRIES = [
  {
    submissionId: 'sub-brass-owl-lantern',
    title: 'Brass Owl Lantern',
    author: 'tinkerwren',
    colour: [232, 138, 58],
    boxes: [
      { name: 'base', size: [1.6, 0.3, 1.6], translation: [0, 0.15, 0] },
      { name: 'cage', size: [1.0, 1.4, 1.0], translation: [0, 1.0, 0] },
      { name: 'cap', size: [1.3, 0.25, 1.3], translation: [0, 1.85, 0] },
    ],
  },
  {
    submissionId: 'sub-harbor-crane',
    title: 'Harbor Crane',
    author: 'dockside_dee',
    colour: [64, 178, 170],
    boxes: [
      { name: 'mast', size: [0.4, 3.0, 0.4], translation: [0, 1.5, 0] },
      { name: 'jib', size: [3.2, 0.3, 0.3], translation: [0.9, 3.0, 0] },
      { name: 'weight', size: [0.6, 0.6, 0.6], translation: [-0.8, 2.6, 0] },
    ],
  },
  {
    submissionId: 'sub-clockwork-tower',
    title: 'Clockwork Tower',
    author: 'gearloft',
    colour: [150, 112, 220],
    boxes: [
      { name: 'plinth', size: [2.0, 0.5, 2.0], translation: [0, 0.25, 0] },
      { name: 'tower', size: [1.0, 3.0, 1.0], translation: [0, 2.0, 0] },
      { name: 'clock', size: [1.2, 1.2, 0.2], translation: [0, 3.0, 0.55] },
      { name: 'spire', size: [0.4, 0.9, 0.4], translation: [0, 3.95, 0] },
    ],
  },
  {
    submissionId: 'sub-tin-beetle',
    title: 'Tin Beetle',
    author: 'm.okafor',
    colour: [120, 190, 90],
    boxes: [
      { name: 'shell', size: [1.6, 0.7, 2.2], translation: [0, 0.55, 0] },
      { name: 'head', size: [0.8, 0.5, 0.6], translation: [0, 0.5, 1.35] },
    ],
  },
  {
    submissionId: 'sub-foundry-gate',
    title: 'Foundry Gate',
    author: 'ashvale',
    colour: [200, 90, 70],
    boxes: [
      { name: 'left-pillar', size: [0.6, 2.6, 0.6], translation: [-1.2, 1.3, 0] },
      { name: 'right-pillar', size: [0.6, 2.6, 0.6], translation: [1.2, 1.3, 0] },
      { name: 'lintel', size: [3.2, 0.5, 0.7], translation: [0, 2.85, 0] },
    ],
  },
];

// A front view of the boxes on a dark vertical gradient.
function thumbnail(entry) {
  const [w, h] = [320, 240];
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const b of entry.boxes) {
    minX = Math.min(minX, b.translation[0] - b.size[0] / 2);
    maxX = Math.max(maxX, b.translation[0] + b.size[0] / 2);
    minY = Math.min(minY, b.translation[1] - b.size[1] / 2);
    maxY = Math.max(maxY, b.translation[1] + b.size[1] / 2);
  }
  const scale = Math.min((w * 0.7) / (maxX - minX), (h * 0.7) / (maxY - minY));
  const rects = entry.boxes.map((b, i) => ({
    x0: w / 2 + (b.translation[0] - b.size[0] / 2 - (minX + maxX) / 2) * scale,
    x1: w / 2 + (b.translation[0] + b.size[0] / 2 - (minX + maxX) / 2) * scale,
    y0: h / 2 - (b.translation[1] + b.size[1] / 2 - (minY + maxY) / 2) * scale,
    y1: h / 2 - (b.translation[1] - b.size[1] / 2 - (minY + maxY) / 2) * scale,
    shade: 1 - i * 0.12,
  }));
  return writePng(w, h, (x, y) => {
    for (let i = rects.length - 1; i >= 0; i--) {
      const r = rects[i];
      if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return entry.colour.map((c) => Math.round(c * r.shade));
    }
    const t = y / h;
    return [Math.round(18 + 14 * t), Math.round(20 + 14 * t), Math.round(26 + 16 * t)];
  });
}

/** { entries, files } where files maps a key under baseUrl to { bytes, contentType }. */
export function buildShowcaseFiles() {
  const files = new Map();
  const entries = ENTRIES.map((entry, index) => {
    const keys = {
      glbKey: `${entry.submissionId}/model.glb`,
      thumbnailKey: `${entry.submissionId}/thumbnail.png`,
      qrnKey: `${entry.submissionId}/scene.qrn`,
    };
    const glb = writeBoxModel(entry.boxes, { generator: 'Quarn' });
    const qrn = writeQrn({ name: entry.title, author: entry.author, objects: entry.boxes });
    files.set(keys.glbKey, { bytes: glb, contentType: 'model/gltf-binary' });
    files.set(keys.thumbnailKey, { bytes: thumbnail(entry), contentType: 'image/png' });
    files.set(keys.qrnKey, { bytes: qrn, contentType: 'application/octet-stream' });
    return {
      submissionId: entry.submissionId,
      rank: index + 1,
      title: entry.title,
      author: entry.author,
      ...keys,
      glbSizeBytes: glb.length,
      qrnSizeBytes: qrn.length,
    };
  });
  return { entries, files };
}

/** Monday of the week holding `date`, as YYYY-MM-DD (UTC). */
export function weekStartOf(date) {
  const d = new Date(Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate()));
  d.setUTCDate(d.getUTCDate() - ((d.getUTCDay() + 6) % 7));
  return d.toISOString().slice(0, 10);
}
