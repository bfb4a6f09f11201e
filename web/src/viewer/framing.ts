export interface Vec3 {
  x: number;
  y: number;
  z: number;
}

export interface Framing {
  offset: Vec3;
  camera: Vec3;
  near: number;
  far: number;
}

export const fieldOfViewDegrees = 45;

// Puts the box centre at the origin and backs the camera off along its start
// direction far enough that the largest extent fits the view with some margin.
export function frameBox(size: Vec3, center: Vec3): Framing {
  let maxDim = Math.max(size.x, size.y, size.z);
  if (!Number.isFinite(maxDim) || maxDim <= 0) maxDim = 1;
  const halfFov = ((fieldOfViewDegrees / 2) * Math.PI) / 180;
  const dist = (maxDim / 2 / Math.tan(halfFov)) * 1.8;
  const safe = (v: number) => (Number.isFinite(v) ? v : 0);
  return {
    offset: { x: -safe(center.x), y: -safe(center.y), z: -safe(center.z) },
    camera: { x: 0.6 * dist, y: 0.45 * dist, z: 0.8 * dist },
    near: dist / 100,
    far: dist * 100,
  };
}
