import { Group, Mesh, BoxGeometry, MeshBasicMaterial } from 'three';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The real scene, camera and orbit controls; only the GPU side and the network are stand-ins.
const renders = vi.fn();
const loads: Array<(gltf: { scene: Group }) => void> = [];

vi.mock('three', async (importOriginal) => {
  const actual = await importOriginal<typeof import('three')>();
  class FakeRenderer {
    domElement = document.createElement('canvas');
    setPixelRatio() {}
    setSize() {}
    render(...args: unknown[]) {
      renders(...args);
    }
    dispose() {}
  }
  return { ...actual, WebGLRenderer: FakeRenderer };
});

vi.mock('three/examples/jsm/loaders/GLTFLoader.js', () => ({
  GLTFLoader: class {
    register() {
      return this;
    }
    load(_url: string, onLoad: (gltf: { scene: Group }) => void) {
      loads.push(onLoad);
    }
  },
}));

const { mountGlbViewer } = await import('./mount-glb-viewer');

function model() {
  const scene = new Group();
  scene.add(new Mesh(new BoxGeometry(2, 2, 2), new MeshBasicMaterial()));
  return { scene };
}

// A container with a size, as the dialog gives it.
function container() {
  const element = document.createElement('div');
  Object.defineProperty(element, 'clientWidth', { value: 640 });
  Object.defineProperty(element, 'clientHeight', { value: 480 });
  document.body.appendChild(element);
  return element;
}

const frames = (count: number) => vi.advanceTimersByTime(count * 16);

describe('mountGlbViewer renders on demand', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'performance'] });
    renders.mockClear();
    loads.length = 0;
  });
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('draws nothing before the load, one frame on load, none while nothing moves, and again after a camera move', () => {
    const root = container();
    const onReady = vi.fn();
    const dispose = mountGlbViewer(root, '/a.glb', onReady, vi.fn());
    frames(10);
    expect(renders).not.toHaveBeenCalled();

    loads[0](model());
    expect(onReady).toHaveBeenCalledTimes(1);
    frames(1);
    expect(renders).toHaveBeenCalledTimes(1);

    renders.mockClear();
    frames(600); // ten seconds untouched
    expect(renders).not.toHaveBeenCalled();

    // One wheel step dollies the camera: frames follow, then the viewer falls still again.
    const canvas = root.querySelector('canvas')!;
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: true, cancelable: true }));
    frames(1);
    expect(renders.mock.calls.length).toBeGreaterThan(0);
    frames(600);
    renders.mockClear();
    frames(600);
    expect(renders).not.toHaveBeenCalled();
    dispose();
  });

  it('keeps drawing while damping carries a drag on, then stops', () => {
    const root = container();
    const dispose = mountGlbViewer(root, '/a.glb', vi.fn(), vi.fn());
    loads[0](model());
    frames(1);
    renders.mockClear();

    const canvas = root.querySelector('canvas')!;
    // jsdom lays nothing out; the controls scale a drag by the canvas size.
    Object.defineProperty(canvas, 'clientWidth', { value: 640 });
    Object.defineProperty(canvas, 'clientHeight', { value: 480 });
    canvas.setPointerCapture = () => {};
    canvas.releasePointerCapture = () => {};
    const pointer = (type: string, x: number) =>
      canvas.dispatchEvent(new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', button: 0, clientX: x, clientY: 100, bubbles: true }));
    pointer('pointerdown', 100);
    pointer('pointermove', 160);
    pointer('pointerup', 160);
    frames(5);
    const drawnWhileDamping = renders.mock.calls.length;
    expect(drawnWhileDamping).toBeGreaterThan(3); // damping goes on after the pointer let go
    frames(1200);
    renders.mockClear();
    frames(600);
    expect(renders).not.toHaveBeenCalled();
    dispose();
  });

  it('draws a frame when the canvas changes size, and nothing after disposal', () => {
    let resized: (() => void) | null = null;
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const root = container();
    const dispose = mountGlbViewer(root, '/a.glb', vi.fn(), vi.fn());
    loads[0](model());
    frames(1);
    renders.mockClear();
    resized!();
    frames(1);
    expect(renders).toHaveBeenCalledTimes(1);

    resized!();
    dispose();
    frames(10);
    expect(renders).toHaveBeenCalledTimes(1);
    vi.unstubAllGlobals();
  });
});
