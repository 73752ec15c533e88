// The 3D view's orbiting camera (Z up, millimetres): where it looks, from how far, turned by yaw
// and pitch; its presets, Fit, and the matrices the renderer uses.
import type { BuildVolumeMm } from "../../api/records.gen";

export type Camera = { target: [number, number, number]; distance: number; yawDeg: number; pitchDeg: number };
export type CameraPreset = "Iso" | "Top" | "Front";

export const fieldOfViewDeg = 35;
export const minDistance = 5;
export const maxDistance = 8000;
const minPitch = -10;
const maxPitch = 89.9;

const presetAngles: Record<CameraPreset, [number, number]> = {
  Iso: [-60, 32],
  Top: [-90, 89.9],
  Front: [-90, 6],
};

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** A preset aimed at the bed's centre, at a quarter of its height (the floor for Top), from 2.1 × its largest size. */
export function presetCamera(preset: CameraPreset, v: BuildVolumeMm): Camera {
  const [yawDeg, pitchDeg] = presetAngles[preset];
  const sx = v.maxXMm - v.minXMm,
    sy = v.maxYMm - v.minYMm,
    sz = v.maxZMm - v.minZMm;
  const z = preset === "Top" ? 0 : v.minZMm + sz / 4;
  return {
    target: [(v.minXMm + v.maxXMm) / 2, (v.minYMm + v.maxYMm) / 2, z],
    distance: clamp(2.1 * Math.max(sx, sy, sz), minDistance, maxDistance),
    yawDeg,
    pitchDeg,
  };
}

/** Frames a box (min x, y, z, max x, y, z) from twice its diagonal, at least 20 mm, keeping the angles. */
export function fitCamera(camera: Camera, b: readonly number[]): Camera {
  const diagonal = Math.hypot(b[3]! - b[0]!, b[4]! - b[1]!, b[5]! - b[2]!);
  return {
    ...camera,
    target: [(b[0]! + b[3]!) / 2, (b[1]! + b[4]!) / 2, (b[2]! + b[5]!) / 2],
    distance: clamp(Math.max(20, 2 * diagonal), minDistance, maxDistance),
  };
}

export const orbit = (c: Camera, dxPx: number, dyPx: number): Camera => ({
  ...c,
  yawDeg: c.yawDeg - dxPx * 0.4,
  pitchDeg: clamp(c.pitchDeg + dyPx * 0.4, minPitch, maxPitch),
});

export const turn = (c: Camera, dYawDeg: number, dPitchDeg: number): Camera => ({
  ...c,
  yawDeg: c.yawDeg + dYawDeg,
  pitchDeg: clamp(c.pitchDeg + dPitchDeg, minPitch, maxPitch),
});

export const zoomBy = (c: Camera, factor: number): Camera => ({
  ...c,
  distance: clamp(c.distance * factor, minDistance, maxDistance),
});

/** The wheel's zoom: e^(0.0012 × delta). */
export const wheelZoom = (c: Camera, deltaY: number): Camera => zoomBy(c, Math.exp(0.0012 * deltaY));

const rad = (deg: number) => (deg * Math.PI) / 180;

export function eyePosition(c: Camera): [number, number, number] {
  const p = rad(c.pitchDeg),
    y = rad(c.yawDeg);
  return [
    c.target[0] + c.distance * Math.cos(p) * Math.cos(y),
    c.target[1] + c.distance * Math.cos(p) * Math.sin(y),
    c.target[2] + c.distance * Math.sin(p),
  ];
}

type V3 = [number, number, number];
const sub = (a: V3, b: V3): V3 => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a: V3, b: V3): V3 => [
  a[1] * b[2] - a[2] * b[1],
  a[2] * b[0] - a[0] * b[2],
  a[0] * b[1] - a[1] * b[0],
];
const dot = (a: V3, b: V3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const unit = (a: V3): V3 => {
  const l = Math.hypot(a[0], a[1], a[2]) || 1;
  return [a[0] / l, a[1] / l, a[2] / l];
};

/** The camera's right and up directions in the world. */
export function axes(c: Camera): { right: V3; up: V3; forward: V3 } {
  const forward = unit(sub(c.target, eyePosition(c)));
  const right = unit(cross(forward, [0, 0, 1]));
  return { forward, right, up: cross(right, forward) };
}

/** Moves the target across the view: a drag of the height of the view moves it about one view height. */
export function pan(c: Camera, dxPx: number, dyPx: number, viewHeightPx: number): Camera {
  const { right, up } = axes(c);
  const perPixel = (2 * c.distance * Math.tan(rad(fieldOfViewDeg) / 2)) / Math.max(1, viewHeightPx);
  const mx = -dxPx * perPixel,
    my = dyPx * perPixel;
  return {
    ...c,
    target: [
      c.target[0] + right[0] * mx + up[0] * my,
      c.target[1] + right[1] * mx + up[1] * my,
      c.target[2] + right[2] * mx + up[2] * my,
    ],
  };
}

/** Projection × view, column-major, for a view of the given aspect (width ÷ height). */
export function viewProjection(c: Camera, aspect: number): Float32Array {
  const near = c.distance / 200,
    far = c.distance * 20;
  const f = 1 / Math.tan(rad(fieldOfViewDeg) / 2);
  const eye = eyePosition(c);
  const { forward, right, up } = axes(c);
  // View matrix rows: right, up, −forward; translation −(axis · eye).
  const v = [
    [right[0], right[1], right[2], -dot(right, eye)],
    [up[0], up[1], up[2], -dot(up, eye)],
    [-forward[0], -forward[1], -forward[2], dot(forward, eye)],
    [0, 0, 0, 1],
  ];
  const p = [
    [f / aspect, 0, 0, 0],
    [0, f, 0, 0],
    [0, 0, (far + near) / (near - far), (2 * far * near) / (near - far)],
    [0, 0, -1, 0],
  ];
  const out = new Float32Array(16);
  for (let r = 0; r < 4; r++)
    for (let col = 0; col < 4; col++) {
      let s = 0;
      for (let k = 0; k < 4; k++) s += p[r]![k]! * v[k]![col]!;
      out[col * 4 + r] = s;
    }
  return out;
}
