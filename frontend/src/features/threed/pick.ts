// What a click on the 3D view points at: the ray from the eye through the clicked pixel, the model
// whose projected box holds the pixel (the nearest to the camera), and the face the ray meets first.
import type { Camera } from "./camera";
import { axes, eyePosition, fieldOfViewDeg } from "./camera";
import type { Extent, Matrix, Vec3 } from "./placement";
import { mirrors, transformPoint } from "./placement";

export type Ray = { origin: Vec3; dir: Vec3 };

/** The ray through a point of the view given in -1..1 across and up. */
export function clickRay(c: Camera, ndcX: number, ndcY: number, aspect: number): Ray {
  const { forward, right, up } = axes(c);
  const h = Math.tan((fieldOfViewDeg * Math.PI) / 360);
  const dir = [0, 1, 2].map((i) => forward[i]! + right[i]! * ndcX * h * aspect + up[i]! * ndcY * h) as Vec3;
  const len = Math.hypot(...dir);
  return { origin: eyePosition(c), dir: dir.map((v) => v / len) as Vec3 };
}

/** A world point in -1..1 view coordinates, or null when it lies behind the camera. */
export function project(vp: Float32Array, p: Vec3): [number, number] | null {
  const x = vp[0]! * p[0] + vp[4]! * p[1] + vp[8]! * p[2] + vp[12]!;
  const y = vp[1]! * p[0] + vp[5]! * p[1] + vp[9]! * p[2] + vp[13]!;
  const w = vp[3]! * p[0] + vp[7]! * p[1] + vp[11]! * p[2] + vp[15]!;
  return w > 1e-9 ? [x / w, y / w] : null;
}

/** The model whose projected box holds the point; of several, the one whose box centre is nearest
 *  the camera. */
export function pickByBox(
  vp: Float32Array,
  eye: Vec3,
  boxes: readonly { id: string; extent: Extent }[],
  ndc: [number, number],
): string | null {
  let best: { id: string; d: number } | null = null;
  for (const { id, extent: e } of boxes) {
    const corners = [0, 1, 2, 3, 4, 5, 6, 7].map((i) =>
      project(vp, [i & 1 ? e.max[0] : e.min[0], i & 2 ? e.max[1] : e.min[1], i & 4 ? e.max[2] : e.min[2]]),
    );
    if (corners.some((c) => c === null)) continue;
    const xs = corners.map((c) => c![0]);
    const ys = corners.map((c) => c![1]);
    if (
      ndc[0] < Math.min(...xs) ||
      ndc[0] > Math.max(...xs) ||
      ndc[1] < Math.min(...ys) ||
      ndc[1] > Math.max(...ys)
    )
      continue;
    const mid = [0, 1, 2].map((a) => (e.min[a]! + e.max[a]!) / 2) as Vec3;
    const d = Math.hypot(mid[0] - eye[0], mid[1] - eye[1], mid[2] - eye[2]);
    if (!best || d < best.d) best = { id, d };
  }
  return best?.id ?? null;
}

export type Hit = { distance: number; point: Vec3; normal: Vec3 };

/** The first face of the placed mesh the ray meets, with its outward world normal. */
export function rayHit(mesh: Float32Array, m: Matrix, ray: Ray): Hit | null {
  const flip = mirrors(m) ? -1 : 1;
  const { origin: o, dir: d } = ray;
  let best: Hit | null = null;
  for (let i = 0; i + 8 < mesh.length; i += 9) {
    const a = transformPoint(m, mesh[i]!, mesh[i + 1]!, mesh[i + 2]!);
    const b = transformPoint(m, mesh[i + 3]!, mesh[i + 4]!, mesh[i + 5]!);
    const c = transformPoint(m, mesh[i + 6]!, mesh[i + 7]!, mesh[i + 8]!);
    const e1: Vec3 = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const e2: Vec3 = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const p: Vec3 = [d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]];
    const det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (Math.abs(det) < 1e-12) continue;
    const s: Vec3 = [o[0] - a[0], o[1] - a[1], o[2] - a[2]];
    const u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if (u < 0 || u > 1) continue;
    const q: Vec3 = [s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]];
    const v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
    if (v < 0 || u + v > 1) continue;
    const t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    if (t <= 0 || (best && t >= best.distance)) continue;
    const n: Vec3 = [
      e1[1] * e2[2] - e1[2] * e2[1],
      e1[2] * e2[0] - e1[0] * e2[2],
      e1[0] * e2[1] - e1[1] * e2[0],
    ];
    const len = Math.hypot(...n) * flip;
    best = {
      distance: t,
      point: [o[0] + d[0] * t, o[1] + d[1] * t, o[2] + d[2] * t],
      normal: n.map((x) => x / len) as Vec3,
    };
  }
  return best;
}
