// A Cut Studio project of 5,000 path layers (about 10 MB stored): its fingerprint and the dirty test
// against JSON.stringify of its design in the same run (target ≤ 1.3 × each). Both run once per
// document change (one layer moved); a second ask of the same document must be free. Exits 1 when a target is missed.
//   npm run bench:cutProject
import type { DesignDoc, Layer } from "../src/model/design/document";
import { fingerprint, isDirty, newProject, startSession } from "../src/features/cricut/projects";

function outline(seed: number, chars: number): string {
  const parts = ["M 0 0"];
  let length = 5;
  for (let k = 0; length < chars; k++) {
    const p = ` C ${(k * 0.37 + seed) % 100} ${(k * 0.53) % 100} ${(k * 0.71 + seed) % 100} ${(k * 0.19) % 100} ${(k * 0.29) % 100} ${(k * 0.83 + seed) % 100}`;
    parts.push(p);
    length += p.length;
  }
  return parts.join("").slice(0, chars);
}

function heavy(): DesignDoc {
  const objects: Layer[] = [];
  for (let i = 0; i < 5000; i++)
    objects.push({
      id: `obj-${i + 1}`,
      name: `Path ${i + 1}`,
      visible: true,
      locked: false,
      placement: {
        xMm: i % 300,
        yMm: (i * 7) % 300,
        widthMm: 10,
        heightMm: 10,
        rotationDeg: 0,
        mirrored: false,
      },
      opacity: 1,
      kind: "path",
      pathData: outline(i, 1800),
      sourceWidthMm: 10,
      sourceHeightMm: 10,
      fillHex: "#000000",
      fillRule: "nonzero",
      stroke: null,
    });
  return { objects, selectedIds: [], garment: { style: "none", colorHex: "#ffffff", visible: false } };
}

/** Medians of the measured functions, run in turn so that each sees the same heap and JIT state. */
function medians(runs: number, fns: (() => void)[]): number[] {
  const times = fns.map(() => [] as number[]);
  for (let i = 0; i < runs; i++)
    fns.forEach((fn, k) => {
      const t0 = performance.now();
      fn();
      times[k]!.push(performance.now() - t0);
    });
  return times.map((t) => t.sort((a, b) => a - b)[Math.floor(runs / 2)]!);
}

const doc = heavy();
const project = newProject({
  name: "Bench",
  kind: "VINYL_DECAL",
  artboard: { widthMm: 304.8, heightMm: 304.8 },
  machineProfileId: null,
  materialId: null,
  doc,
});
const session = { ...startSession({ ...project, id: "p1" }, true) };
const stored = JSON.stringify(doc).length;
// Each run asks about a document it has not seen, as after an edit: one layer in the middle moved.
const moved = (): DesignDoc => ({
  ...doc,
  objects: doc.objects.map((o, i) =>
    i === 2500 ? { ...o, placement: { ...o.placement, xMm: o.placement.xMm + 1 } } : o,
  ),
});
const [anchor, print, dirty, again, equal, fresh] = medians(15, [
  () => JSON.stringify(doc),
  () => fingerprint({ ...project, doc: moved() }),
  () => isDirty({ ...session, canvas: { ...session.canvas, doc: moved() } }),
  () => fingerprint(project),
  // Measured without a target: a new document equal to the saved one. It shares the saved layers, so
  // each layer's comparison ends at once.
  () => isDirty({ ...session, canvas: { ...session.canvas, doc: { ...doc } } }),
  // Also without a target: a document none of whose layers was seen before, as when a project has
  // just been read back; every layer's text is written and compared with the saved one.
  () =>
    isDirty({
      ...session,
      canvas: { ...session.canvas, doc: { ...doc, objects: doc.objects.map((o) => ({ ...o })) } },
    }),
]) as [number, number, number, number, number, number];
const rows = [
  ["stored design", `${(stored / 1e6).toFixed(1)} MB`],
  ["JSON.stringify (anchor)", `${anchor.toFixed(1)} ms`],
  ["fingerprint", `${print.toFixed(1)} ms (${(print / anchor).toFixed(2)} ×, target ≤ 1.3 ×)`],
  ["dirty test", `${dirty.toFixed(1)} ms (${(dirty / anchor).toFixed(2)} ×, target ≤ 1.3 ×)`],
  ["fingerprint of the same document again", `${again.toFixed(3)} ms`],
  ["dirty test, equal copy (no target)", `${equal.toFixed(1)} ms (${(equal / anchor).toFixed(2)} ×)`],
  ["dirty test, every layer new (no target)", `${fresh.toFixed(1)} ms (${(fresh / anchor).toFixed(2)} ×)`],
];
for (const [k, v] of rows) console.log(`${(k ?? "").padEnd(40)} ${v}`);
const missed = print / anchor > 1.3 || dirty / anchor > 1.3;
console.log(missed ? "cut project bench: target missed" : "cut project bench: targets met");
process.exit(missed ? 1 : 0);
