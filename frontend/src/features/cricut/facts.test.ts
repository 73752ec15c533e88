import { describe, expect, it } from "vitest";
import { machineById, unknownValue } from "./catalogue";
import type { MachineProfile } from "./catalogue";
import { factRows, sourceLine } from "./facts";

const profile = (id: string): MachineProfile => {
  const p = machineById(id);
  if (!p) throw new Error(id);
  return p;
};

describe("the fact list", () => {
  it("lists the facts in order with their values, tones and sources", () => {
    const rows = factRows(profile("cricut-joy"), "in");
    expect(rows.map((r) => r.label)).toEqual([
      "Basic Cut",
      "Draw",
      "Score",
      "Foil",
      "Engrave",
      "Deboss",
      "Perforate",
      "Print Then Cut",
      "Tools listed",
      "Mat sizes",
      "Cutting without a mat",
      "Largest cut on a mat",
      "Largest cut, Smart Materials without a mat",
    ]);
    expect(rows[0]).toMatchObject({
      state: "DOCUMENTED",
      value: "Yes",
      tone: "yes",
      quoteKind: "chart-cell",
    });
    expect(rows[2]).toMatchObject({ value: "No", tone: "no" });
    expect(rows[8]).toMatchObject({
      value: "Cricut Joy Blade + Housing, Cricut Joy Foil Transfer Tool",
      tone: "accent",
    });
    expect(rows[9]).toMatchObject({
      value: "4.5 × 6.5 in (114.3 × 165.1 mm); 4.5 × 12 in (114.3 × 304.8 mm)",
    });
    expect(rows[12]).toMatchObject({ value: "4.5 × 48 in (114.3 × 1219.2 mm)" });
    expect(rows[0]?.state === "DOCUMENTED" && rows[0].source).toMatch(/^cricut\.com\/.* · read 2026-09-28$/);
  });

  it("shows the reason for a fact nobody documents", () => {
    const row = factRows(profile("cricut-explore-3"), "mm")[11];
    expect(row).toMatchObject({ state: "UNKNOWN", tone: "unknown" });
    expect(row?.state === "UNKNOWN" && row.why).toContain("none is assumed");
  });

  it("falls back to the Print Then Cut fact when printing is not documented", () => {
    const p = profile("cricut-maker");
    const rows = factRows({ ...p, operations: { ...p.operations, print: unknownValue("not read") } }, "in");
    expect(rows[7]).toMatchObject({ label: "Print Then Cut", state: "DOCUMENTED", value: "Yes" });
  });

  it("drops only the scheme from the address", () => {
    expect(sourceLine("https://help.cricut.com/a?b=https://x", "2026-09-28")).toBe(
      "help.cricut.com/a?b=https://x · read 2026-09-28",
    );
  });
});
