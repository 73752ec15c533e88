import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { StoredCraftProject } from "../../api/records.gen";
import { storedText } from "../../testing/designFuzz";
import {
  anyMember,
  check,
  deepText,
  frozen,
  perturbed,
  propertyTimeout,
  sizeOf,
  storedRecordText,
} from "../../testing/fuzz";
import { fingerprint, openStoredProject, samePrint, storedForm } from "./projects";

const entry = {
  at: "2026-12-19T10:00:00Z",
  format: "SVG",
  filePath: "/home/shop/cut.svg",
  mirrored: false,
  errorCount: 0,
  warningCount: 1,
  workflow: "CUT",
  operations: ["basic-cut", "score"],
};
const meta = {
  schemaVersion: 1,
  artboard: { widthMm: 304.8, heightMm: 304.8 },
  machineProfileId: "m1",
  materialId: null,
  mirrorOverride: null,
  notes: "for the fair",
  exportHistory: [entry, entry],
};
const metaText = fc.oneof(
  storedRecordText(meta),
  fc
    .array(perturbed(entry, anyMember), { maxLength: 4 })
    .map((h) => JSON.stringify({ ...meta, exportHistory: h })),
);
const stored = fc.record({
  id: fc.constantFrom("p1", ""),
  name: fc.oneof(fc.constantFrom("Fair sign", "", "  "), fc.string({ maxLength: 20 })),
  kind: fc.oneof(fc.constantFrom("VINYL_DECAL", "HTV_SHIRT", "CUSTOM"), anyMember),
  docJson: storedText,
  metaJson: metaText,
}) as fc.Arbitrary<StoredCraftProject>;

describe("opening stored cut projects", () => {
  it(
    "opens a project that saves back as itself, or refuses it naming it, never throwing",
    () =>
      check(
        fc.property(stored, (s) => {
          const r = openStoredProject(frozen(s));
          if (!r.ok) {
            expect(r.error).toMatch(
              /^“.*” (could not be opened: |has a project type |was saved with project settings version )/s,
            );
            return;
          }
          expect(sizeOf(r.project)).toBeLessThanOrEqual(4 * (s.docJson.length + s.metaJson.length) + 4096);
          const again = openStoredProject(storedForm(r.project));
          if (!again.ok) throw new Error(again.error);
          expect(samePrint(fingerprint(again.project), fingerprint(r.project))).toBe(true);
        }),
        150,
      ),
    propertyTimeout,
  );

  // Writing the version or the kind into the refusal threw on one nested deeper than that goes.
  it.each([
    [
      { kind: "CUSTOM" as const, metaJson: `{"schemaVersion":${deepText}}` },
      "“Deep” was saved with project settings version […], which this version cannot read. Nothing was opened.",
    ],
    [
      { kind: JSON.parse(deepText) as never, metaJson: "{}" },
      "“Deep” has a project type this version does not know ([…]). Nothing was opened.",
    ],
  ])("refuses a project whose settings version or kind nests too deep to show", (part, error) => {
    const r = openStoredProject({ name: "Deep", docJson: '{"objects":[]}', ...part });
    expect(r).toEqual({ ok: false, error });
  });
});
