import { Mesh } from 'three';
import { GLTFLoader, type GLTF } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { describe, expect, it } from 'vitest';
import { loadFailureMessage, noSceneMessage, sceneToShow, withModelPlugins } from './model-scene';

// One triangle: three float positions, as the smallest mesh a file can hold.
const triangle = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);

function gltfJson(over: Record<string, unknown>) {
  return {
    asset: { version: '2.0' },
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
    bufferViews: [{ buffer: 0, byteLength: triangle.byteLength }],
    buffers: [{ byteLength: triangle.byteLength }],
    nodes: [{ mesh: 0 }],
    ...over,
  };
}

/** A binary glTF: header, JSON chunk, BIN chunk (both padded to four bytes). */
function glb(json: object): ArrayBuffer {
  const text = new TextEncoder().encode(JSON.stringify(json));
  const jsonLength = Math.ceil(text.length / 4) * 4;
  const binLength = Math.ceil(triangle.byteLength / 4) * 4;
  const total = 12 + 8 + jsonLength + 8 + binLength;
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, 0x4e4f534a, true);
  bytes.fill(0x20, 20, 20 + jsonLength);
  bytes.set(text, 20);
  view.setUint32(20 + jsonLength, binLength, true);
  view.setUint32(24 + jsonLength, 0x004e4942, true);
  bytes.set(new Uint8Array(triangle.buffer), 28 + jsonLength);
  return bytes.buffer;
}

function parse(data: ArrayBuffer | string): Promise<GLTF> {
  return new Promise((resolve, reject) => withModelPlugins(new GLTFLoader()).parse(data, '', resolve, reject));
}

const meshesOf = (gltf: GLTF) => {
  const found: Mesh[] = [];
  sceneToShow(gltf)?.traverse((object) => object instanceof Mesh && found.push(object));
  return found;
};

describe('the scene the viewer frames', () => {
  it('is the default scene when the file names one', async () => {
    const gltf = await parse(glb(gltfJson({ scenes: [{ nodes: [] }, { nodes: [0] }], scene: 1 })));
    expect(meshesOf(gltf)).toHaveLength(1);
  });

  it('is the first scene of a file that names no default', async () => {
    const gltf = await parse(glb(gltfJson({ scenes: [{ nodes: [0] }] })));
    expect(meshesOf(gltf)).toHaveLength(1);
  });

  it('is none for a file without scenes, which the viewer says in its own words', async () => {
    const gltf = await parse(glb(gltfJson({})));
    expect(sceneToShow(gltf)).toBeNull();
    expect(noSceneMessage).toBe('This model has no scene to show');
  });

  it('a text glTF whose unused animation points into a buffer with no data still loads', async () => {
    const json = gltfJson({
      scenes: [{ nodes: [0] }],
      buffers: [{ byteLength: 8 }],
      bufferViews: [
        { buffer: 0, byteLength: 4 },
        { buffer: 0, byteLength: 4, byteOffset: 4 },
      ],
      accessors: [
        { bufferView: 0, componentType: 5126, count: 1, type: 'SCALAR', min: [0], max: [1] },
        { bufferView: 1, componentType: 5126, count: 1, type: 'SCALAR' },
      ],
      meshes: [],
      nodes: [{ name: 'empty' }],
      animations: [{ channels: [{ sampler: 0, target: { node: 0, path: 'scale' } }], samplers: [{ input: 0, output: 1 }] }],
    });
    const gltf = await parse(JSON.stringify(json));
    expect(sceneToShow(gltf)?.getObjectByName('empty')).toBeDefined();
  });
});

describe('what a failed load says', () => {
  it.each([
    ['the loader refusing a file', new Error('THREE.GLTFLoader: Unsupported asset. glTF versions >=2.0 are supported.'), 'THREE.GLTFLoader: Unsupported asset. glTF versions >=2.0 are supported.'],
    ['a fault in the script', new TypeError("Cannot read properties of undefined (reading 'body')"), 'The model could not be loaded'],
    ['something that is not an error', 'nope', 'The model could not be loaded'],
  ])('%s', (_case, failure, shown) => {
    expect(loadFailureMessage(failure)).toBe(shown);
  });

  it('a file the loader cannot read keeps its message', async () => {
    const failure = await parse(new TextEncoder().encode('not a model').buffer).catch((caught: unknown) => caught);
    expect(loadFailureMessage(failure)).toBe((failure as Error).message);
  });
});
