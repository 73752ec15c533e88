// Property runs over the readers of outside files (SVGs, stored designs and projects, local
// storage): the budget, the shapes of hostile JSON, and the checks every run makes. In the ordinary
// suite each property runs a fixed number of cases from a fixed seed, so a failure replays exactly;
// with QUORVEX_FUZZ_SECONDS set (scripts/test's fuzzing phase, or by hand for longer) each runs for
// that many seconds from a fresh seed, which fast-check prints with the shrunk case on a failure.
import process from "node:process";
import fc from "fast-check";
import { expect } from "vitest";

const longSeconds = Number(process.env.QUORVEX_FUZZ_SECONDS ?? "");
/** Whether this is a long run (time-limited, fresh seed) rather than the ordinary suite's. */
export const longRun = Number.isFinite(longSeconds) && longSeconds > 0;

/** fast-check's parameters for a property given `runs` cases in the ordinary suite. */
export function budget(runs: number): fc.Parameters<unknown> {
  return { numRuns: runs, seed: 0x5eed };
}

/** Vitest's timeout for a property: its long run's length and a margin, else Vitest's default. */
export const propertyTimeout = longRun ? longSeconds * 1000 + 30_000 : undefined;

// A long run goes in slices of this long, each from a fresh seed, with the worker's event loop let
// run between them: Vitest's worker answers its runner there, and one held for minutes times out.
const sliceMs = 2000;

/**
 * Runs a property with the budget; fast-check's report names the seed, the path and the shrunk case.
 * A long run also says how many cases it ran, so that one that ran next to none shows.
 */
export function check<T>(property: fc.IProperty<T>, runs: number): void | Promise<void> {
  const raw = property as fc.IRawProperty<unknown, false>;
  const run = (parameters: fc.Parameters<unknown>) => {
    const details = fc.check(raw, parameters) as fc.RunDetails<unknown>;
    if (details.failed) throw new Error(fc.defaultReportMessage(details));
    return details.numRuns;
  };
  if (!longRun) {
    run(budget(runs));
    return;
  }
  const name = expect.getState().currentTestName;
  return (async () => {
    const end = Date.now() + longSeconds * 1000;
    let cases = 0;
    for (let left = end - Date.now(); left > 0; left = end - Date.now()) {
      cases += run({
        numRuns: Number.MAX_SAFE_INTEGER,
        interruptAfterTimeLimit: Math.min(sliceMs, left),
        markInterruptAsFailure: false,
      });
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    console.log(`${name}: ${cases} cases`);
  })();
}

// ---- hostile JSON ------------------------------------------------------------------------------

/** Numbers a file may hold: ordinary ones and those at and past every edge. */
export const anyNumber: fc.Arbitrary<number> = fc.oneof(
  fc.integer({ min: -5, max: 5 }),
  fc.double(),
  fc.constantFrom(0, -0, 1e308, -1e308, 5e-324, Number.MAX_SAFE_INTEGER, 2 ** 53 + 1, 0.45, 2, 100, 1e9),
);

/** Any JSON value: wrong types, long strings, wide arrays and objects with odd keys. */
export const anyJson: fc.Arbitrary<unknown> = fc.letrec<{ value: unknown }>((tie) => ({
  value: fc.oneof(
    { depthSize: "small", withCrossShrink: true },
    fc.constantFrom(null, true, false, "", "__proto__", "constructor", "#aabbcc", "0", "NaN"),
    anyNumber,
    fc.string({ unit: "binary", maxLength: 40 }),
    fc.array(tie("value"), { maxLength: 6 }),
    fc.dictionary(
      fc.oneof(fc.string({ maxLength: 8 }), fc.constantFrom("__proto__", "toString", "")),
      tie("value"),
      {
        maxKeys: 6,
      },
    ),
  ),
})).value;

/** Deep enough to overflow any stack a recursive walk of it uses (JSON.stringify's is about 5,000). */
export const overflowDepth = 50_000;
/** Arrays nested `overflowDepth` deep, as JSON text: JSON.parse reads it, JSON.stringify of it throws. */
export const deepText = "[".repeat(overflowDepth) + "]".repeat(overflowDepth);
/** Stands for the deep value in a generated value; `jsonText` writes it in. */
export const deepMarker = "\u0000deep";
/** The JSON text of a generated value, with the deep value written where its marker stands. */
export const jsonText = (value: unknown): string =>
  JSON.stringify(value).replaceAll(JSON.stringify(deepMarker), deepText);

/** A member as stored files have them: any JSON, an edge number, now and then the deep value. */
export const anyMember: fc.Arbitrary<unknown> = fc.oneof(
  { arbitrary: anyJson, weight: 8 },
  { arbitrary: anyNumber, weight: 2 },
  { arbitrary: fc.constant(deepMarker), weight: 1 },
);

/**
 * Stored text of a record like `base`: the record, or with its members perturbed, or any JSON, or
 * one of those cut short, or the deep value alone.
 */
export function storedRecordText(base: Record<string, unknown>): fc.Arbitrary<string> {
  const record = fc.oneof(
    { arbitrary: fc.constant(base), weight: 1 },
    { arbitrary: perturbed(base, anyMember), weight: 4 },
  );
  return fc.oneof(
    { arbitrary: record.map(jsonText), weight: 6 },
    { arbitrary: anyMember.map(jsonText), weight: 2 },
    {
      arbitrary: fc.tuple(record.map(jsonText), fc.nat()).map(([t, n]) => t.slice(0, n % (t.length + 1))),
      weight: 1,
    },
    {
      arbitrary: fc.constantFrom(deepText, "", " ", "null", "[]", "{}", '"x"', "1e999", '{"__proto__":{}}'),
      weight: 1,
    },
  );
}

/**
 * A record of the given shape with its members perturbed as stored files are: each member kept,
 * dropped, given a value of another type or an out-of-range number, and extra members added.
 */
export function perturbed(
  base: Record<string, unknown>,
  member?: fc.Arbitrary<unknown>,
): fc.Arbitrary<unknown> {
  const keys = Object.keys(base);
  const other = member ?? anyJson;
  return fc
    .tuple(
      fc.array(fc.nat({ max: 3 }), { minLength: keys.length, maxLength: keys.length }),
      fc.array(other, { minLength: keys.length, maxLength: keys.length }),
      fc.dictionary(fc.string({ maxLength: 6 }), anyJson, { maxKeys: 2 }),
    )
    .map(([choices, values, extra]) => {
      const out: Record<string, unknown> = { ...extra };
      keys.forEach((k, i) => {
        const c = choices[i]!;
        if (c === 0 || c === 1) out[k] = base[k];
        else if (c === 2) out[k] = values[i];
      });
      return out;
    });
}

// ---- what every run checks -----------------------------------------------------------------------

/** Deep-frozen, so that a reader that changes what it was given throws instead of doing it. */
export function frozen<T>(value: T): T {
  // A typed array's elements cannot be frozen; the readers only read them.
  if (typeof value === "object" && value !== null && !ArrayBuffer.isView(value) && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) frozen(v);
  }
  return value;
}

/** The size of a result as its JSON text, for the bound against the input's size. */
export const sizeOf = (value: unknown): number => JSON.stringify(value)?.length ?? 0;

/** A key-value store that records what it holds and fails the run when a read writes to it. */
export class WatchedStore {
  readonly items = new Map<string, string>();
  writes = 0;
  constructor(entries: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(entries)) this.items.set(k, v);
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.writes++;
    this.items.set(key, String(value));
  }
  removeItem(key: string): void {
    this.writes++;
    this.items.delete(key);
  }
  snapshot(): [string, string][] {
    return [...this.items].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
  }
}
