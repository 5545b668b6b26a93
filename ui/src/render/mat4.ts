// Column-major 4 x 4 matrices (m[col * 4 + row]) in double precision; the GPU gets them as
// 32-bit floats. Only what the board renderer needs.

export type Mat4 = Float64Array;
export type Vec3 = readonly [number, number, number];
/** A unit quaternion (x, y, z, w). */
export type Quat = readonly [number, number, number, number];

export function identity(): Mat4 {
  const m = new Float64Array(16);
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

export function multiply(a: Mat4, b: Mat4): Mat4 {
  const out = new Float64Array(16);
  for (let c = 0; c < 4; c++) {
    for (let r = 0; r < 4; r++) {
      let s = 0;
      for (let k = 0; k < 4; k++) s += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = s;
    }
  }
  return out;
}

/** Right-handed look-at view matrix from `eye` towards `target`. */
export function look_at_rh(eye: Vec3, target: Vec3, up: Vec3): Mat4 {
  const f = normalize(sub(target, eye));
  const s = normalize(cross(f, up));
  const u = cross(s, f);
  const m = identity();
  m[0] = s[0]; m[4] = s[1]; m[8] = s[2];
  m[1] = u[0]; m[5] = u[1]; m[9] = u[2];
  m[2] = -f[0]; m[6] = -f[1]; m[10] = -f[2];
  m[12] = -dot(s, eye); m[13] = -dot(u, eye); m[14] = dot(f, eye);
  return m;
}

/** Orthographic projection mapping depth to 0..1. */
export function orthographic(l: number, r: number, b: number, t: number, n: number, f: number): Mat4 {
  const m = identity();
  m[0] = 2 / (r - l);
  m[5] = 2 / (t - b);
  m[10] = 1 / (f - n);
  m[12] = -(r + l) / (r - l);
  m[13] = -(t + b) / (t - b);
  m[14] = -n / (f - n);
  return m;
}

/** translation(position) x rotation(q) x scale(scale). */
export function from_translation_rotation_scale(position: Vec3, q: Quat, scale: Vec3): Mat4 {
  const [x, y, z, w] = q;
  const m = identity();
  m[0] = (1 - 2 * (y * y + z * z)) * scale[0];
  m[1] = 2 * (x * y + w * z) * scale[0];
  m[2] = 2 * (x * z - w * y) * scale[0];
  m[4] = 2 * (x * y - w * z) * scale[1];
  m[5] = (1 - 2 * (x * x + z * z)) * scale[1];
  m[6] = 2 * (y * z + w * x) * scale[1];
  m[8] = 2 * (x * z + w * y) * scale[2];
  m[9] = 2 * (y * z - w * x) * scale[2];
  m[10] = (1 - 2 * (x * x + y * y)) * scale[2];
  m[12] = position[0];
  m[13] = position[1];
  m[14] = position[2];
  return m;
}

/** Rotation about +z by `radians`, counter-clockwise. */
export function quat_about_z(radians: number): Quat {
  return [0, 0, Math.sin(radians / 2), Math.cos(radians / 2)];
}

export const NO_ROTATION: Quat = [0, 0, 0, 1];

function sub(a: Vec3, b: Vec3): Vec3 {
  return [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
}
function dot(a: Vec3, b: Vec3): number {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
function cross(a: Vec3, b: Vec3): Vec3 {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}
function normalize(a: Vec3): Vec3 {
  const l = Math.hypot(a[0], a[1], a[2]);
  return [a[0] / l, a[1] / l, a[2] / l];
}
