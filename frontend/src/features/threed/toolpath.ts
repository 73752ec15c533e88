// The toolpath reply of `load_gcode_toolpath`, read in place: a little-endian u32 segment count n,
// a u32 header length m, n × 6 f32 segment ends, n kind bytes (0 travel, k > 0 feature k), then m
// bytes of UTF-8 JSON. The segments stay in the reply's buffer behind typed-array views; nothing is
// made per segment, so a file of a million moves costs its reply and a few small arrays.

export type Toolpath = {
  count: number;
  /** Start x, y, z and end x, y, z of each segment, in millimetres. */
  ends: Float32Array;
  kinds: Uint8Array;
  features: string[];
  capped: boolean;
  arcMoves: number;
  /**
   * Distinct end heights of extrusion segments, rounded to 0.001 mm, ascending; for a file that marks
   * its layers, only of the segments from its first layer on (those before it are a priming line).
   */
  layers: number[];
  /** Bounds of every segment end: min x, y, z, max x, y, z (all 0 for an empty toolpath). */
  bounds: [number, number, number, number, number, number];
};

export const incompleteToolpath = "The toolpath data is incomplete.";

export class ToolpathError extends Error {}

export function parseToolpath(buffer: ArrayBuffer): Toolpath {
  if (buffer.byteLength < 8) throw new ToolpathError(incompleteToolpath);
  const head = new DataView(buffer, 0, 8);
  const count = head.getUint32(0, true);
  const headerBytes = head.getUint32(4, true);
  if (buffer.byteLength !== 8 + 25 * count + headerBytes) throw new ToolpathError(incompleteToolpath);

  let header: unknown;
  try {
    header = JSON.parse(
      new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array(buffer, 8 + 25 * count)),
    );
  } catch {
    throw new ToolpathError(incompleteToolpath);
  }
  if (!header || typeof header !== "object") throw new ToolpathError(incompleteToolpath);
  const h = header as {
    features?: unknown;
    capped?: unknown;
    arcMoves?: unknown;
    firstLayerSegment?: unknown;
  };
  if (!Array.isArray(h.features) || !h.features.every((f) => typeof f === "string"))
    throw new ToolpathError(incompleteToolpath);

  const ends = new Float32Array(buffer, 8, count * 6);
  const kinds = new Uint8Array(buffer, 8 + 24 * count, count);

  const firstLayer =
    typeof h.firstLayerSegment === "number" &&
    Number.isInteger(h.firstLayerSegment) &&
    h.firstLayerSegment > 0
      ? h.firstLayerSegment
      : 0;

  // One pass: the bounds, and the extrusion end heights as whole micrometres.
  const heights = new Set<number>();
  let minX = Infinity,
    minY = Infinity,
    minZ = Infinity,
    maxX = -Infinity,
    maxY = -Infinity,
    maxZ = -Infinity;
  for (let i = 0; i < count; i++) {
    const o = i * 6;
    for (let e = o; e < o + 6; e += 3) {
      const x = ends[e]!,
        y = ends[e + 1]!,
        z = ends[e + 2]!;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
      if (z < minZ) minZ = z;
      if (z > maxZ) maxZ = z;
    }
    if (kinds[i] !== 0 && i >= firstLayer) heights.add(Math.round(ends[o + 5]! * 1000));
  }
  const layers = [...heights].sort((a, b) => a - b).map((um) => um / 1000);
  const bounds: Toolpath["bounds"] =
    count > 0 && Number.isFinite(minX + minY + minZ + maxX + maxY + maxZ)
      ? [minX, minY, minZ, maxX, maxY, maxZ]
      : [0, 0, 0, 0, 0, 0];
  return {
    count,
    ends,
    kinds,
    features: h.features as string[],
    capped: h.capped === true,
    arcMoves: typeof h.arcMoves === "number" && Number.isFinite(h.arcMoves) ? h.arcMoves : 0,
    layers,
    bounds,
  };
}

/**
 * What both vertices of each segment carry besides their position: the segment's end height (which
 * decides its layer) and its kind. 5 bytes per vertex, made once per toolpath.
 */
export function vertexAttributes(t: Toolpath): { endZ: Float32Array; kinds: Uint8Array } {
  const endZ = new Float32Array(2 * t.count);
  const kinds = new Uint8Array(2 * t.count);
  for (let i = 0; i < t.count; i++) {
    const z = t.ends[i * 6 + 5]!;
    endZ[2 * i] = z;
    endZ[2 * i + 1] = z;
    const k = t.kinds[i]!;
    kinds[2 * i] = k;
    kinds[2 * i + 1] = k;
  }
  return { endZ, kinds };
}

/** The layer line under the slider: "Layer 3/120". */
export const layerText = (index: number, layers: number): string => `Layer ${index + 1}/${layers}`;

/** "Z 0.6 mm" (up to 3 decimals, as the layers are rounded). */
export const layerZText = (z: number): string => `Z ${Math.round(z * 1000) / 1000} mm`;

/** Colours of the features, in order (feature k takes entry (k − 1) mod 10), as 0..1 RGB. */
export const featurePalette: readonly [number, number, number][] = [
  [0.96, 0.55, 0.13],
  [0.2, 0.6, 0.95],
  [0.35, 0.8, 0.35],
  [0.93, 0.3, 0.35],
  [0.65, 0.45, 0.9],
  [0.95, 0.85, 0.25],
  [0.25, 0.85, 0.8],
  [0.9, 0.45, 0.75],
  [0.6, 0.6, 0.6],
  [0.55, 0.4, 0.25],
];

export const featureColour = (kind: number): [number, number, number] =>
  featurePalette[(kind - 1) % featurePalette.length]!;
