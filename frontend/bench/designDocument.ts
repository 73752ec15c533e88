// The design document's edits and stored form on a heavy design: 500 layers, 50 of them brush
// outlines of 100,000 characters of path data each. Measured in the same run against the plain
// alternatives: one layer moved through its operation with the history push against a
// structuredClone of the document (target ≤ 0.05 ×); the heap a 100-step history of such moves holds
// against one document's (target ≤ 3 ×); writing and reading the stored form against JSON.stringify
// and JSON.parse of the same document (target ≤ 3 × each). Exits 1 when a target is missed.
//   npm run bench:design
import type { DesignDoc, Layer } from "../src/model/design/document";
import { newDesignState, newDocument } from "../src/model/design/document";
import { moveLayer } from "../src/model/design/operations";
import { readDesign, writeDesign } from "../src/model/design/savedForm";

const gc = (globalThis as { gc?: () => void }).gc;
if (!gc) throw new Error("run with node --expose-gc (npm run bench:design does)");

const area = { widthMm: 356, heightMm: 406 };
const placement = (i: number) => ({
  xMm: (i * 7) % 300,
  yMm: (i * 11) % 350,
  widthMm: 20 + (i % 30),
  heightMm: 15 + (i % 25),
  rotationDeg: (i * 13) % 360,
  mirrored: i % 2 === 0,
});

/** A brush outline of `chars` characters, different for each seed. */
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

function heavyDocument(): DesignDoc {
  const objects: Layer[] = [];
  for (let i = 0; i < 500; i++) {
    const common = {
      id: `obj-${i + 1}`,
      name: `Layer ${i + 1}`,
      visible: true,
      locked: false,
      placement: placement(i),
      opacity: 1,
    };
    if (i % 10 === 0)
      objects.push({
        ...common,
        kind: "path",
        pathData: outline(i, 100_000),
        sourceWidthMm: 100,
        sourceHeightMm: 100,
        fillHex: "#112233",
        fillRule: "nonzero",
        stroke: null,
      });
    else if (i % 2 === 0)
      objects.push({
        ...common,
        kind: "text",
        text: `Line ${i}`,
        style: {
          fontFamily: "Helvetica",
          fontSizeMm: 12,
          weight: 400,
          italic: false,
          align: "center",
          colorHex: "#000000",
          lineHeight: 1.2,
          letterSpacingMm: 0,
        },
      });
    else objects.push({ ...common, kind: "image", artworkId: `art-${i}` });
  }
  return { ...newDocument(), objects };
}

/** Mean milliseconds of `fn` over `runs` runs, after a warm-up. */
function timed(fn: (i: number) => void, runs: number): number {
  for (let i = 0; i < Math.min(10, runs); i++) fn(i);
  const t0 = performance.now();
  for (let i = 0; i < runs; i++) fn(i);
  return (performance.now() - t0) / runs;
}

function heapOf(build: () => unknown): { bytes: number; kept: unknown } {
  gc!();
  const before = process.memoryUsage().heapUsed;
  const kept = build();
  gc!();
  return { bytes: process.memoryUsage().heapUsed - before, kept };
}

const results: { name: string; ratio: number; target: number; detail: string }[] = [];
const check = (name: string, ratio: number, target: number, detail: string) =>
  results.push({ name, ratio, target, detail });

// One document's heap, measured as a fresh copy of it.
const base = heavyDocument();
const oneDoc = heapOf(() => structuredClone(base));

// Moving one layer, with its history push, against cloning the document.
let state = newDesignState(base);
const moveMs = timed((i) => {
  state = moveLayer(state, area, "obj-250", 10 + (i % 50), 20, { snap: false }).state;
}, 2000);
const cloneMs = timed(() => void structuredClone(base), 20);
check(
  "move with history ÷ structuredClone",
  moveMs / cloneMs,
  0.05,
  `${moveMs.toFixed(4)} ms ÷ ${cloneMs.toFixed(2)} ms`,
);

// A 100-step history of moves: what it holds beyond the document itself.
const history = heapOf(() => {
  let s = newDesignState(base);
  for (let i = 0; i < 100; i++) s = moveLayer(s, area, `obj-${(i % 500) + 1}`, i, i, { snap: false }).state;
  return s;
});
check(
  "100-step history ÷ one document",
  history.bytes / oneDoc.bytes,
  3,
  `${(history.bytes / 1e6).toFixed(2)} MB ÷ ${(oneDoc.bytes / 1e6).toFixed(2)} MB`,
);

// The stored form against plain JSON of the same document.
const text = JSON.stringify(base);
const writeMs = timed(() => void writeDesign(base), 20);
const stringifyMs = timed(() => void JSON.stringify(base), 20);
check(
  "write ÷ JSON.stringify",
  writeMs / stringifyMs,
  3,
  `${writeMs.toFixed(2)} ms ÷ ${stringifyMs.toFixed(2)} ms`,
);
const stored = writeDesign(base);
const readMs = timed(() => {
  if (!readDesign(stored).ok) throw new Error("the stored form did not read back");
}, 20);
const parseMs = timed(() => void JSON.parse(text), 20);
check("read ÷ JSON.parse", readMs / parseMs, 3, `${readMs.toFixed(2)} ms ÷ ${parseMs.toFixed(2)} ms`);

let missed = 0;
for (const r of results) {
  const ok = r.ratio <= r.target;
  if (!ok) missed++;
  console.log(
    `${ok ? "ok  " : "MISS"} ${r.name}: ${r.ratio.toFixed(3)} × (target ≤ ${r.target} ×; ${r.detail})`,
  );
}
// Keep the measured values alive until here so the heap figures are not collected early.
void [oneDoc.kept, history.kept, state];
console.log(`design document bench: ${results.length - missed} of ${results.length} targets met`);
process.exit(missed > 0 ? 1 : 0);
