// Values that carry where they came from, or why they are not known.

export type Origin =
  "DEVICE_LIVE" | "DEVICE_CACHED" | "APP_RECORD" | "OPERATOR" | "DERIVED" | "VENDOR_DOC" | "DRIVER_DOC";

export type ProvenancedValue<T> =
  | { known: true; value: T; from: Origin; ageMs?: number; caveat?: string; source?: string }
  | { known: false; why: string; unknowable: boolean };

export const originLabels: Record<Origin, string> = {
  DEVICE_LIVE: "from the machine",
  DEVICE_CACHED: "from the machine, cached",
  APP_RECORD: "this app's records",
  OPERATOR: "entered by hand",
  DERIVED: "calculated",
  VENDOR_DOC: "from the manufacturer's documentation",
  DRIVER_DOC: "from the driver",
};

const usableAge = (ageMs: number | undefined): ageMs is number =>
  typeof ageMs === "number" && Number.isFinite(ageMs) && ageMs >= 0;

export const known = <T>(
  value: T,
  from: Origin,
  extra: { ageMs?: number; caveat?: string; source?: string } = {},
): ProvenancedValue<T> => {
  // A cached reading is only worth something when its age is known.
  if (from === "DEVICE_CACHED" && !usableAge(extra.ageMs))
    return notKnown(
      "The machine reported this from a cache with no usable timestamp, so it cannot be told from a live reading.",
    );
  return { known: true, value, from, ...extra };
};

export const notKnown = <T = never>(why: string, unknowable = false): ProvenancedValue<T> => ({
  known: false,
  why,
  unknowable,
});

type Known<T> = Extract<ProvenancedValue<T>, { known: true }>;
type Unknown = Extract<ProvenancedValue<unknown>, { known: false }>;

const greatestAge = (parts: Known<unknown>[]): number | undefined => {
  const ages = parts.map((p) => p.ageMs).filter(usableAge);
  return ages.length ? Math.max(...ages) : undefined;
};

const withAge = (ageMs: number | undefined) => (ageMs === undefined ? {} : { ageMs });

/** Several values made into one: not known as soon as one part is. */
export function combine<T, R>(parts: ProvenancedValue<T>[], make: (values: T[]) => R): ProvenancedValue<R> {
  const missing = parts.filter((p): p is Unknown => !p.known);
  if (missing.length) {
    const more = missing.length - 1;
    return notKnown(
      more > 0 ? `${missing[0]!.why} (and ${more} more like it)` : missing[0]!.why,
      missing.every((m) => m.unknowable),
    );
  }
  const knownParts = parts as Known<T>[];
  return {
    known: true,
    value: make(knownParts.map((p) => p.value)),
    from: "DERIVED",
    ...withAge(greatestAge(knownParts)),
  };
}

/** A sum over the parts that are known, saying how much of the group it covers. */
export function partialTotal(
  parts: ProvenancedValue<number>[],
  caveat: (covered: number, of: number) => string = (covered, of) => `Covers ${covered} of ${of}.`,
): ProvenancedValue<number> {
  const knownParts = parts.filter((p): p is Known<number> => p.known);
  if (!knownParts.length)
    return notKnown(
      `Nothing in this group could be measured (${parts.length} item(s)), so there is no total to show.`,
      parts.length > 0 && parts.every((p) => !p.known && p.unknowable),
    );
  return {
    known: true,
    value: knownParts.reduce((sum, p) => sum + p.value, 0),
    from: "DERIVED",
    caveat: caveat(knownParts.length, parts.length),
    ...withAge(greatestAge(knownParts)),
  };
}

/** "42s", "3 min", "5 h", "2 days"; rounded down. */
export function ageText(ageMs: number): string {
  if (!usableAge(ageMs)) return "an unknown time";
  const s = Math.floor(ageMs / 1000);
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  if (s < 86400) return `${Math.floor(s / 3600)} h`;
  return `${Math.floor(s / 86400)} days`;
}

export type ValueDisplay = { text: string; tag: string; caveat?: string };

export function displayValue<T>(v: ProvenancedValue<T>, format: (value: T) => string): ValueDisplay {
  if (!v.known) return { text: "Not known", tag: v.why };
  let tag = originLabels[v.from];
  if (v.ageMs !== undefined) {
    tag =
      v.from === "DEVICE_CACHED"
        ? `from the machine, cached ${ageText(v.ageMs)} ago`
        : `${tag}, includes a reading ${ageText(v.ageMs)} old`;
  }
  return { text: format(v.value), tag, ...(v.caveat ? { caveat: v.caveat } : {}) };
}
