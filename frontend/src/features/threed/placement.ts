// Where a model sits on a build plate: its placement, the 4 × 4 matrix the back end receives for
// export and cut, the box it fills there and what is wrong with where it stands. Pure functions;
// lengths are millimetres and angles degrees.
import type { PrinterProfile } from "./catalogue";
import { bedCentre } from "./catalogue";

/** Where the model's own bounding-box centre goes, its turn about each axis and its scale
 *  (negative for a mirrored axis). */
export type Placement = {
  x: number;
  y: number;
  z: number;
  rx: number;
  ry: number;
  rz: number;
  sx: number;
  sy: number;
  sz: number;
};

export const defaultPlacement: Placement = { x: 0, y: 0, z: 0, rx: 0, ry: 0, rz: 0, sx: 1, sy: 1, sz: 1 };

export type Vec3 = [number, number, number];
/** Sixteen numbers, column-major. */
export type Matrix = number[];
/** Three by three, row-major: m[row][column]. */
type Rot = [Vec3, Vec3, Vec3];

export type Extent = {
  min: Vec3;
  max: Vec3;
  /** The largest horizontal distance of any corner from the bed's centre. */
  maxRadius: number;
  /** The largest horizontal distance of any corner from the middle of the model's own footprint:
   *  what decides whether the model fits a round bed once it is centred there. */
  ownRadius: number;
};

export const tolerance = 0.01;
const rad = Math.PI / 180;

/** The middle of the mesh's bounding box (9 numbers per triangle, 3 per corner). */
export function meshCentre(mesh: Float32Array): Vec3 {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i + 2 < mesh.length; i += 3) {
    for (let a = 0; a < 3; a++) {
      const v = mesh[i + a]!;
      if (v < min[a]!) min[a] = v;
      if (v > max[a]!) max[a] = v;
    }
  }
  if (min[0] > max[0]) return [0, 0, 0];
  return [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
}

/** R = Rz · Ry · Rx. */
export function rotation(rx: number, ry: number, rz: number): Rot {
  const [cx, sx] = [Math.cos(rx * rad), Math.sin(rx * rad)];
  const [cy, sy] = [Math.cos(ry * rad), Math.sin(ry * rad)];
  const [cz, sz] = [Math.cos(rz * rad), Math.sin(rz * rad)];
  return [
    [cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx],
    [sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx],
    [-sy, cy * sx, cy * cx],
  ];
}

/** The model centred on its own bounding-box centre, then scaled, turned and moved to (x, y, z). */
export function placementMatrix(t: Placement, centre: Vec3): Matrix {
  const r = rotation(t.rx, t.ry, t.rz);
  const s = [t.sx, t.sy, t.sz];
  const rs = r.map((row) => row.map((v, c) => v * s[c]!)) as Rot;
  const p = [t.x, t.y, t.z];
  const tr = rs.map((row, i) => p[i]! - (row[0] * centre[0] + row[1] * centre[1] + row[2] * centre[2]));
  return [
    rs[0][0], rs[1][0], rs[2][0], 0,
    rs[0][1], rs[1][1], rs[2][1], 0,
    rs[0][2], rs[1][2], rs[2][2], 0,
    tr[0]!, tr[1]!, tr[2]!, 1,
  ]; // prettier-ignore
}

export function transformPoint(m: Matrix, x: number, y: number, z: number): Vec3 {
  return [
    m[0]! * x + m[4]! * y + m[8]! * z + m[12]!,
    m[1]! * x + m[5]! * y + m[9]! * z + m[13]!,
    m[2]! * x + m[6]! * y + m[10]! * z + m[14]!,
  ];
}

/** Whether the matrix turns the mesh inside out (an odd number of mirrored axes). */
export function mirrors(m: Matrix): boolean {
  const det =
    m[0]! * (m[5]! * m[10]! - m[9]! * m[6]!) -
    m[4]! * (m[1]! * m[10]! - m[9]! * m[2]!) +
    m[8]! * (m[1]! * m[6]! - m[5]! * m[2]!);
  return det < 0;
}

export function extentOf(mesh: Float32Array, m: Matrix, printer: PrinterProfile): Extent {
  const min: Vec3 = [Infinity, Infinity, Infinity];
  const max: Vec3 = [-Infinity, -Infinity, -Infinity];
  const [cx, cy] = bedCentre(printer.volume);
  const [m0, m1, m2, m4, m5, m6, m8, m9, m10, m12, m13, m14] = [0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14].map(
    (i) => m[i]!,
  );
  // Written out rather than through transformPoint: this walks every corner of models of millions
  // of triangles after each change.
  let r2 = 0;
  for (let i = 0; i + 2 < mesh.length; i += 3) {
    const [x, y, z] = [mesh[i]!, mesh[i + 1]!, mesh[i + 2]!];
    const px = m0! * x + m4! * y + m8! * z + m12!;
    const py = m1! * x + m5! * y + m9! * z + m13!;
    const pz = m2! * x + m6! * y + m10! * z + m14!;
    if (px < min[0]) min[0] = px;
    if (px > max[0]) max[0] = px;
    if (py < min[1]) min[1] = py;
    if (py > max[1]) max[1] = py;
    if (pz < min[2]) min[2] = pz;
    if (pz > max[2]) max[2] = pz;
    const d = (px - cx) ** 2 + (py - cy) ** 2;
    if (d > r2) r2 = d;
  }
  // A second pass for the radius about the footprint's own middle, known only once the box is.
  const [mx, my] = [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2];
  let own2 = 0;
  for (let i = 0; i + 2 < mesh.length; i += 3) {
    const [x, y, z] = [mesh[i]!, mesh[i + 1]!, mesh[i + 2]!];
    const d = (m0! * x + m4! * y + m8! * z + m12! - mx) ** 2 + (m1! * x + m5! * y + m9! * z + m13! - my) ** 2;
    if (d > own2) own2 = d;
  }
  return { min, max, maxRadius: Math.sqrt(r2), ownRadius: Math.sqrt(own2) };
}

const mm = (d: number) => d.toFixed(1);

/** Each problem as a phrase to follow the model's name. */
export function placementProblems(e: Extent, printer: PrinterProfile): string[] {
  const v = printer.volume;
  const out: string[] = [];
  if (printer.footprint === "CIRCULAR") {
    const past = e.maxRadius - (v.maxXMm - v.minXMm) / 2;
    if (past > tolerance) out.push(`reaches ${mm(past)} mm past the round bed's edge`);
  } else {
    const overX = Math.max(0, v.minXMm - e.min[0], e.max[0] - v.maxXMm);
    if (overX > tolerance) out.push(`is ${mm(overX)} mm outside the plate in X`);
    const overY = Math.max(0, v.minYMm - e.min[1], e.max[1] - v.maxYMm);
    if (overY > tolerance) out.push(`is ${mm(overY)} mm outside the plate in Y`);
  }
  if (e.max[2] - v.maxZMm > tolerance) out.push(`is ${mm(e.max[2] - v.maxZMm)} mm too tall`);
  if (e.min[2] < -tolerance) out.push(`goes ${mm(-e.min[2])} mm below the bed`);
  if (e.min[2] > tolerance) out.push(`floats ${mm(e.min[2])} mm above the bed`);
  return out;
}

/** Lowered or raised so the model rests on the bed. */
export const drop = (t: Placement, e: Extent): Placement => ({ ...t, z: t.z - e.min[2] });

/** Moved so the middle of its footprint is the middle of the bed. */
export function centre(t: Placement, e: Extent, printer: PrinterProfile): Placement {
  const [cx, cy] = bedCentre(printer.volume);
  return { ...t, x: t.x + cx - (e.min[0] + e.max[0]) / 2, y: t.y + cy - (e.min[1] + e.max[1]) / 2 };
}

export type Axis = "X" | "Y" | "Z";

/** Mirroring in the model's own frame: the axis's scale flips, and the two turns that would carry
 *  the flip onto another axis flip with it, so the model mirrors where it stands. */
export function mirror(t: Placement, axis: Axis): Placement {
  switch (axis) {
    case "X":
      return { ...t, sx: -t.sx, ry: -t.ry, rz: -t.rz };
    case "Y":
      return { ...t, sy: -t.sy, rx: -t.rx, rz: -t.rz };
    case "Z":
      return { ...t, sz: -t.sz, rx: -t.rx, ry: -t.ry };
  }
}

const nearZero = (a: number) => (Math.abs(a) < 1e-9 ? 0 : a);

function multiply(a: Rot, b: Rot): Rot {
  return [0, 1, 2].map((i) =>
    [0, 1, 2].map((j) => a[i]![0] * b[0][j]! + a[i]![1] * b[1][j]! + a[i]![2] * b[2][j]!),
  ) as Rot;
}

/** The rotation that turns the face with this world normal to point straight down, applied after the
 *  current one; the result goes back to the three angles. */
export function layFlat(t: Placement, normal: Vec3): Placement {
  const len = Math.hypot(normal[0], normal[1], normal[2]);
  if (!(len > 0) || !Number.isFinite(len)) return t;
  const r = normal.map((v) => v / len) as Vec3;
  const o = -r[2];
  let turn: Rot;
  if (o > 1 - 1e-12) {
    turn = [
      [1, 0, 0],
      [0, 1, 0],
      [0, 0, 1],
    ];
  } else if (o < -1 + 1e-12) {
    turn = [
      [1, 0, 0],
      [0, -1, 0],
      [0, 0, -1],
    ];
  } else {
    const [kx, ky] = [-r[1], r[0]];
    const k: Rot = [
      [0, 0, ky],
      [0, 0, -kx],
      [-ky, kx, 0],
    ];
    const k2 = multiply(k, k);
    turn = [0, 1, 2].map((i) =>
      [0, 1, 2].map((j) => (i === j ? 1 : 0) + k[i]![j]! + k2[i]![j]! / (1 + o)),
    ) as Rot;
  }
  const m = multiply(turn, rotation(t.rx, t.ry, t.rz));
  const ry = Math.asin(Math.max(-1, Math.min(1, -m[2][0])));
  let rx: number;
  let rz: number;
  if (Math.abs(Math.cos(ry)) > 1e-9) {
    rx = Math.atan2(m[2][1], m[2][2]);
    rz = Math.atan2(m[1][0], m[0][0]);
  } else {
    rx = Math.atan2(-m[1][2], m[1][1]);
    rz = 0;
  }
  return { ...t, rx: nearZero(rx / rad), ry: nearZero(ry / rad), rz: nearZero(rz / rad) };
}

/** When a model's file is replaced (repaired, split) its mesh centre may move; the old matrix applied
 *  to the new centre is where that centre stood, so the part stays where it was. */
export function keepWhereItWas(t: Placement, oldMatrix: Matrix, newCentre: Vec3): Placement {
  const [x, y, z] = transformPoint(oldMatrix, ...newCentre);
  return { ...t, x, y, z };
}

/** Overhang and total surface in mm²: downward faces flatter than 45° that are not lying on the bed. */
export function overhangArea(mesh: Float32Array, m: Matrix): { overhang: number; total: number } {
  const flip = mirrors(m) ? -1 : 1;
  const limit = -Math.cos(45 * rad);
  let overhang = 0;
  let total = 0;
  for (let i = 0; i + 8 < mesh.length; i += 9) {
    const a = transformPoint(m, mesh[i]!, mesh[i + 1]!, mesh[i + 2]!);
    const b = transformPoint(m, mesh[i + 3]!, mesh[i + 4]!, mesh[i + 5]!);
    const c = transformPoint(m, mesh[i + 6]!, mesh[i + 7]!, mesh[i + 8]!);
    const [ux, uy, uz] = [b[0] - a[0], b[1] - a[1], b[2] - a[2]];
    const [vx, vy, vz] = [c[0] - a[0], c[1] - a[1], c[2] - a[2]];
    const nx = uy * vz - uz * vy;
    const ny = uz * vx - ux * vz;
    const nz = ux * vy - uy * vx;
    const len = Math.hypot(nx, ny, nz);
    if (!(len > 0)) continue;
    total += len / 2;
    if ((flip * nz) / len < limit && Math.max(a[2], b[2], c[2]) > tolerance) overhang += len / 2;
  }
  return { overhang, total };
}

export function overhangText(a: { overhang: number; total: number }): string {
  const percent = a.total > 0 ? Math.round((a.overhang / a.total) * 100) : 0;
  return `${(a.overhang / 100).toFixed(1)} cm² (${percent}%)`;
}
