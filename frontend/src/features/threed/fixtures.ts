// Small replies of the G-code commands for the workspace's tests: a report built from the few
// members a case changes, and a toolpath buffer in the back end's layout.
import type { GcodeReport, ReportClaim, ReportMeasured, ReportSetting } from "./report";

export type ReportParts = {
  measured?: ReportMeasured | null;
  truncated?: boolean;
  filamentUsed?: ReportClaim | null;
  disagreements?: { subject: string }[];
  settings?: ReportSetting[];
  verdict?: string;
  fileName?: string;
};

export function report(parts: ReportParts = {}): GcodeReport {
  const measured = parts.measured === undefined ? { extrudedNetMm: 1000, notes: [] } : parts.measured;
  return {
    filePath: `/tmp/${parts.fileName ?? "part.gcode"}`,
    fileName: parts.fileName ?? "part.gcode",
    inspection: {
      coverage: { truncated: parts.truncated ?? false },
      claims: {
        generatorName: "PrusaSlicer",
        generatorVersion: "2.7.1",
        estimatedTime: { rawValue: "1h 2m 3s" },
        filamentUsed:
          parts.filamentUsed === undefined ? { rawValue: "1000.0", mm: 1000 } : parts.filamentUsed,
        settings: parts.settings ?? [],
      },
      measurement: measured ? { measured } : { noRecognisableMoves: { detail: "No move." } },
      disagreements: parts.disagreements ?? [],
      notes: [],
    },
    fit: { verdict: parts.verdict ?? "FITS", blocking: [], caveats: [] },
    notes: [],
  };
}

export type Segment = { from: [number, number, number]; to: [number, number, number]; kind: number };

/** The toolpath reply for these segments and this header text. */
export function toolpathBuffer(
  segments: Segment[],
  header = '{"arcMoves":0,"capped":false,"features":["Perimeter","Infill"]}',
): ArrayBuffer {
  const json = new TextEncoder().encode(header);
  const n = segments.length;
  const buffer = new ArrayBuffer(8 + 25 * n + json.length);
  const view = new DataView(buffer);
  view.setUint32(0, n, true);
  view.setUint32(4, json.length, true);
  segments.forEach((s, i) => {
    [...s.from, ...s.to].forEach((v, k) => view.setFloat32(8 + 24 * i + 4 * k, v, true));
    view.setUint8(8 + 24 * n + i, s.kind);
  });
  new Uint8Array(buffer, 8 + 25 * n).set(json);
  return buffer;
}

/** Two extruded layers at 0.2 and 0.4 mm with a travel move between and a hop above. */
export const twoLayers: Segment[] = [
  { from: [10, 10, 0.2], to: [20, 10, 0.2], kind: 1 },
  { from: [20, 10, 0.2], to: [20, 20, 0.2], kind: 2 },
  { from: [20, 20, 0.2], to: [10, 20, 0.6], kind: 0 },
  { from: [10, 20, 0.4], to: [10, 10, 0.40000001], kind: 1 },
];

/** A closed box from (x0, y0, z0) to (x1, y1, z1), outward-facing triangles. */
export function boxMesh(x0: number, y0: number, z0: number, x1: number, y1: number, z1: number): number[] {
  const c = (i: number): [number, number, number] => [i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0];
  const quads = [
    [0, 2, 3, 1], // bottom, facing down
    [4, 5, 7, 6], // top
    [0, 1, 5, 4], // front (y0)
    [2, 6, 7, 3], // back
    [0, 4, 6, 2], // left (x0)
    [1, 3, 7, 5], // right
  ];
  return quads.flatMap(([a, b, cc, d]) => [...c(a!), ...c(b!), ...c(cc!), ...c(a!), ...c(cc!), ...c(d!)]);
}
