import {
  AmbientLight,
  Box3,
  Color,
  DirectionalLight,
  HemisphereLight,
  type Material,
  type Mesh,
  type Object3D,
  PerspectiveCamera,
  Scene,
  Vector3,
  WebGLRenderer,
} from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { fieldOfViewDegrees, frameBox } from './framing';
import { loadFailureMessage, noSceneMessage, sceneToShow, unreadableModelMessage, withModelPlugins } from './model-scene';

let webGlVerdict: boolean | null = null;

// Decided once per page: the answer cannot change while the page lives.
export function canRenderWebGl(): boolean {
  if (webGlVerdict !== null) return webGlVerdict;
  try {
    const canvas = document.createElement('canvas');
    webGlVerdict = Boolean(canvas.getContext('webgl2') ?? canvas.getContext('webgl'));
  } catch {
    webGlVerdict = false;
  }
  return webGlVerdict;
}

export function readCssColor(element: Element, property: string, fallback: string): string {
  const value = getComputedStyle(element).getPropertyValue(property).trim();
  return value === '' ? fallback : value;
}

function disposeMaterial(material: Material | Material[] | undefined): void {
  if (!material) return;
  for (const one of Array.isArray(material) ? material : [material]) one.dispose();
}

export function mountGlbViewer(
  container: HTMLElement,
  url: string,
  onReady: () => void,
  onError: (message: string) => void,
): () => void {
  let disposed = false;
  let frame: number | null = null;

  const renderer = new WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(Math.min(2, window.devicePixelRatio || 1));
  const canvas = renderer.domElement;
  canvas.style.width = '100%';
  canvas.style.height = '100%';
  canvas.style.display = 'block';
  container.appendChild(canvas);

  const scene = new Scene();
  scene.background = new Color(readCssColor(container, '--color-ink', '#0e0e11'));

  const camera = new PerspectiveCamera(fieldOfViewDegrees, 1, 0.01, 1000);
  camera.position.set(2.4, 1.8, 3.2);

  scene.add(new HemisphereLight(0xffffff, 0x404050, 2.2));
  scene.add(new AmbientLight(0xffffff, 0.4));
  const key = new DirectionalLight(0xffffff, 2);
  key.position.set(4, 6, 5);
  scene.add(key);
  const fill = new DirectionalLight(0xffffff, 0.7);
  fill.position.set(-5, 2, -4);
  scene.add(fill);

  const controls = new OrbitControls(camera, canvas);
  controls.enableDamping = true;
  controls.enablePan = false;

  // Frames are drawn on demand: when the model arrives, the camera moves or the canvas
  // changes size. A still model costs nothing, which matters with software GL.
  let loaded = false;
  const tick = () => {
    frame = null;
    if (disposed) return;
    // While damping carries the camera on, update() reports a change (and fires 'change',
    // which asks for the next frame); once it settles, the loop stops.
    controls.update();
    renderer.render(scene, camera);
  };
  const requestRender = () => {
    if (disposed || !loaded || frame !== null) return;
    frame = requestAnimationFrame(tick);
  };
  controls.addEventListener('change', requestRender);

  const resize = () => {
    const width = container.clientWidth;
    const height = container.clientHeight;
    // A hidden container keeps the last drawing-buffer size until it shows again.
    if (width === 0 || height === 0) return;
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    requestRender();
  };
  resize();
  const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(resize);
  observer?.observe(container);

  const show = (model: Object3D) => {
    model.updateMatrixWorld(true);
    const box = new Box3().setFromObject(model);
    const size = box.getSize(new Vector3());
    const center = box.getCenter(new Vector3());
    const framing = frameBox(size, center);
    model.position.add(new Vector3(framing.offset.x, framing.offset.y, framing.offset.z));
    camera.position.set(framing.camera.x, framing.camera.y, framing.camera.z);
    camera.near = framing.near;
    camera.far = framing.far;
    camera.updateProjectionMatrix();
    controls.target.set(0, 0, 0);
    controls.update();
    scene.add(model);
  };

  withModelPlugins(new GLTFLoader()).load(
    url,
    (gltf) => {
      if (disposed) return;
      const model = sceneToShow(gltf);
      if (!model) {
        onError(noSceneMessage);
        return;
      }
      try {
        show(model);
      } catch (failure) {
        console.warn('[viewer] could not frame the model', failure);
        onError(unreadableModelMessage);
        return;
      }
      loaded = true;
      requestRender();
      onReady();
    },
    undefined,
    (failure) => {
      if (disposed) return;
      onError(loadFailureMessage(failure));
    },
  );

  return () => {
    disposed = true;
    if (frame !== null) cancelAnimationFrame(frame);
    observer?.disconnect();
    controls.removeEventListener('change', requestRender);
    controls.dispose();
    scene.traverse((object) => {
      const mesh = object as Partial<Mesh>;
      mesh.geometry?.dispose();
      disposeMaterial(mesh.material);
    });
    renderer.dispose();
    canvas.remove();
  };
}
