import { describe, expect, it } from 'vitest';
import { frameBox } from './framing';

describe('frameBox', () => {
  it('frames a point or empty model as if it were one unit across', () => {
    for (const size of [{ x: 0, y: 0, z: 0 }, { x: NaN, y: NaN, z: NaN }]) {
      const framing = frameBox(size, { x: 0, y: 0, z: 0 });
      expect(framing.camera.x).toBeCloseTo(1.3, 2);
      expect(framing.camera.y).toBeCloseTo(0.98, 2);
      expect(framing.camera.z).toBeCloseTo(1.74, 2);
    }
  });

  it('backs off from a ten-unit model and centres it', () => {
    const framing = frameBox({ x: 10, y: 4, z: 2 }, { x: 1, y: -2, z: 3 });
    expect(framing.camera.x).toBeCloseTo(13.04, 1);
    expect(framing.camera.y).toBeCloseTo(9.78, 1);
    expect(framing.camera.z).toBeCloseTo(17.38, 1);
    expect(framing.near).toBeCloseTo(0.2173, 3);
    expect(framing.far).toBeCloseTo(2172.8, 0);
    expect(framing.offset).toEqual({ x: -1, y: 2, z: -3 });
  });
});
