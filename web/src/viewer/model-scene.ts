import type { Object3D } from 'three';
import type { GLTFLoader, GLTFLoaderPlugin, GLTFParser } from 'three/examples/jsm/loaders/GLTFLoader.js';

export const noSceneMessage = 'This model has no scene to show';
export const unreadableModelMessage = 'The model could not be loaded';

/** The scene to frame: the file's default scene, else its first one, else none. */
export function sceneToShow(gltf: { scene?: Object3D | null; scenes?: readonly Object3D[] | null }): Object3D | null {
  return gltf.scene ?? gltf.scenes?.[0] ?? null;
}

/**
 * What the viewer says about a failed load: the loader's own message for a file it could
 * not read, but never the text of a fault in the script (a TypeError and its kin).
 */
export function loadFailureMessage(failure: unknown): string {
  if (failure instanceof Error && !isScriptFault(failure) && failure.message !== '') return failure.message;
  return unreadableModelMessage;
}

function isScriptFault(failure: Error): boolean {
  return failure instanceof TypeError || failure instanceof ReferenceError || failure instanceof RangeError;
}

interface BufferViewJson {
  buffer: number;
  byteLength?: number;
}
interface GltfJson {
  buffers?: { uri?: string }[];
  bufferViews?: BufferViewJson[];
}

/**
 * A buffer without a URI holds bytes only as a binary file's own chunk. In a text .gltf it
 * has none, and the loader, which also reads animations and cameras no scene uses, stops on
 * it. Such views read as zeros of their length, so the rest of the file still shows.
 */
function dataLessBuffers(parser: GLTFParser): GLTFLoaderPlugin {
  const json = parser.json as GltfJson;
  return {
    name: 'brassmoor_data_less_buffers',
    loadBufferView(index: number) {
      const view = json.bufferViews?.[index];
      if (!view) return null;
      const buffer = json.buffers?.[view.buffer];
      if (!buffer || buffer.uri !== undefined) return null;
      // Read here, not when the plugin is made: the loader sets its extensions afterwards.
      const binaryChunk = Boolean((parser.extensions as Record<string, unknown>).KHR_binary_glTF);
      if (view.buffer === 0 && binaryChunk) return null;
      return Promise.resolve(new ArrayBuffer(view.byteLength ?? 0));
    },
  };
}

export function withModelPlugins(loader: GLTFLoader): GLTFLoader {
  return loader.register(dataLessBuffers);
}
