import { describe, expect, it } from "vitest";
import { lineup } from "../operate";
import type { LineupEntry } from "../operate";
import { known, notKnown } from "../business";
import type { Ladder, ResearchFilter, ResearchRow } from "./research";
import {
  exportNote,
  filterRows,
  ladderOf,
  machinesCount,
  moreLabel,
  normalise,
  pairRow,
  researchCategories,
  researchRows,
  rowFacts,
} from "./research";

const row = (id: string) => researchRows.find((r) => r.id === id)!;
const ladders = new Map(researchRows.map((r) => [r.id, ladderOf(r, pairRow(r, lineup))]));
const ladderFor = (r: ResearchRow) => ladders.get(r.id)!;
const filter = (patch: Partial<ResearchFilter>) =>
  filterRows(researchRows, { query: "", category: "ALL", support: "ANY", ...patch }, ladderFor).map(
    (r) => r.id,
  );

/** A catalogue entry for the pairing and ladder rules, with only what they read. */
const entry = (patch: Partial<LineupEntry>): LineupEntry => ({
  ...lineup[0]!,
  id: "fixture",
  aliases: [],
  sources: [],
  ...patch,
});

describe("the researched rows", () => {
  it("has 219 rows with unique ids, numbered in order, per category as researched", () => {
    const ids = researchRows.map((r) => r.id);
    expect(new Set(ids).size).toBe(219);
    expect(ids).toEqual(Array.from({ length: 219 }, (_, i) => `qv-${String(i + 1).padStart(4, "0")}`));
    expect(researchCategories.map((c) => researchRows.filter((r) => r.category === c).length)).toEqual([
      14, 15, 16, 2, 11, 19, 12, 33, 39, 15, 26, 17,
    ]);
  });

  it.each([
    ["qv-0001", "Brother", "GT-341", "P2"],
    ["qv-0030", "ZUZUR", "A3 L1800 UV flatbed", "P0"],
    ["qv-0027", "DTF Station / Prestige", "Prestige R1", "P1"],
    // A model name that reads like a priority is the model's.
    ["qv-0094", "xTool", "P2", "P1"],
    ["qv-0167", "Anycubic", "Photon P1", "P1"],
    ["qv-0144", "Creality", "Creality Hi", "P1"],
    ["qv-0194", "Brother ScanNCut", "SDX125E", "P1"],
    ["qv-0219", "Janome", "Memory Craft 550E Limited Edition", "P2"],
  ])("%s is %s %s at %s", (id, brand, model, priority) => {
    expect(row(id)).toMatchObject({ brand, model, priority });
    // No product page or lifecycle is recorded for any row, so none is shown.
    expect([row(id).source, row(id).lifecycle]).toEqual([undefined, undefined]);
  });
});

describe("filtering", () => {
  it.each([
    ["GT-341", ["qv-0001"]],
    ["gt341", ["qv-0001"]],
    ["brother gt-3", ["qv-0001", "qv-0002", "qv-0003"]],
    ["sawgrass sublimation", ["qv-0055", "qv-0056"]],
    ["--", null],
    ["x".repeat(200), []],
  ])("the search %j", (query, want) => {
    const found = filter({ query });
    if (want) expect(found).toEqual(want);
    else expect(found).toHaveLength(219);
  });

  it("filters by category and by the support ladder", () => {
    expect(filter({ category: "UV DTF" })).toEqual(["qv-0046", "qv-0047"]);
    const exported = filter({ support: "EXPORT" });
    expect(exported).toContain("qv-0001");
    expect(exported).toContain("qv-0123");
    const none = filter({ support: "NONE" });
    expect(none).toContain("qv-0059");
    expect(none.some((id) => exported.includes(id))).toBe(false);
    expect(none.length + exported.length).toBe(219);
    expect(filter({ support: "HANDOFF_TESTED" })).toEqual([]);
    expect(filter({ query: "gt341", support: "NONE" })).toEqual([]);
  });

  it("pages by 30", () => {
    expect([moreLabel(219, 30), moreLabel(219, 210), moreLabel(219, 240), moreLabel(30, 30)]).toEqual([
      "Show 30 more",
      "Show 9 more",
      null,
      null,
    ]);
    expect([machinesCount(1), machinesCount(0), machinesCount(219)]).toEqual([
      "1 machine",
      "0 machines",
      "219 machines",
    ]);
  });
});

describe("pairing with the catalogue", () => {
  it.each([
    ["qv-0030", "zuzur-a3-l1800"],
    ["qv-0090", "acmer-s2"],
    ["qv-0091", "acmer-s2"],
    ["qv-0092", "acmer-s2"],
    ["qv-0093", "acmer-s2"],
    ["qv-0006", "brother-gtxpro-bulk"],
    ["qv-0019", "roland-dg-ty-300"],
    ["qv-0109", "omtech-k40"],
    ["qv-0110", "omtech-polar"],
    ["qv-0190", "silhouette-cameo-5-alpha"],
    ["qv-0194", "brother-sdx125"],
    ["qv-0195", "brother-sdx225"],
    ["qv-0215", "barudan-bekt"],
  ])("%s is paired by id with %s", (id, want) => {
    expect(pairRow(row(id), lineup)?.id).toBe(want);
  });

  it("pairs the ScanNCut rows with the line-up's own ids", () => {
    const fixed = researchRows.filter((r) => r.category === "Vinyl Cut" && r.brand === "Brother ScanNCut");
    expect(fixed.map((r) => [r.id, pairRow(r, lineup)?.id ?? null])).toEqual([
      ["qv-0194", "brother-sdx125"],
      ["qv-0195", "brother-sdx225"],
      ["qv-0196", null],
    ]);
  });

  it("pairs by name: brand prefixes either way, product-line words and series dropped", () => {
    expect(pairRow(row("qv-0078"), lineup)).toMatchObject({ manufacturer: "Roland DG", model: "BN2-20" });
    expect(pairRow(row("qv-0094"), lineup)).toMatchObject({ manufacturer: "xTool", model: "P2" });
    const ce = entry({ id: "graphtec-ce7000", manufacturer: "Graphtec", model: "CE7000" });
    expect(pairRow(row("qv-0197"), [ce])?.id).toBe("graphtec-ce7000");
    const byAlias = entry({ id: "a", manufacturer: "Brother", model: "Other", aliases: ["GT 361"] });
    expect(pairRow(row("qv-0002"), [byAlias])?.id).toBe("a");
    expect(normalise("VersaSTUDIO BN2-20 Series")).toBe("bn220");
  });

  it("pairs a row with nothing when no entry matches, and a fixed pair never falls back to a name", () => {
    expect(pairRow(row("qv-0075"), lineup)).toBeNull();
    const lookAlike = entry({ id: "brother-sdx125e", manufacturer: "Brother", model: "SDX125E" });
    expect(pairRow(row("qv-0194"), [lookAlike])).toBeNull();
  });
});

describe("the support ladder", () => {
  const lit = (l: Ladder) =>
    Object.entries(l.lit)
      .filter(([, on]) => on)
      .map(([k]) => k);

  it.each([
    ["qv-0001", "Brother GT-3 platen page (PNG, white background) for Brother's GT-3 driver"],
    ["qv-0004", null],
    ["qv-0123", "STL file for your slicer"],
    ["qv-0176", "STL file for your resin slicer"],
    ["qv-0177", "SVG file for Cricut Design Space"],
    ["qv-0188", "SVG file — opening SVG needs Silhouette Studio Designer Edition or higher"],
    ["qv-0195", "SVG file for Brother CanvasWorkspace"],
    ["qv-0199", "SVG file for Graphtec's cutting software"],
    ["qv-0200", null],
    ["qv-0090", null],
  ])("%s exports %j", (id, note) => {
    expect(exportNote(row(id))).toBe(note);
  });

  it("lights every 3D row's export step and never the hand-off or control steps", () => {
    const threeD = researchRows.filter((r) => r.category.startsWith("3D"));
    expect(threeD.every((r) => lit(ladderFor(r)).includes("EXPORT"))).toBe(true);
    expect(researchRows.some((r) => ladderFor(r).lit.HANDOFF_TESTED || ladderFor(r).lit.CONTROL_TESTED)).toBe(
      false,
    );
  });

  it("lights direct printing for the line-up's own tested path, and only there", () => {
    const direct = filter({ support: "DIRECT_TESTED" });
    expect(direct).toEqual(["qv-0002"]);
    expect(rowFacts(ladderFor(row("qv-0002")))).toBe(
      "Printed from Quorvex on a real unit. Quorvex makes: Brother GT-3 platen page (PNG, white background) for Brother's GT-3 driver.",
    );
  });

  it.each([
    ["printing confirmed by this app's records", "PHYSICALLY_VERIFIED", known(true, "APP_RECORD"), true],
    ["printing confirmed by a vendor document", "PHYSICALLY_VERIFIED", known(true, "VENDOR_DOC"), false],
    ["printing known not to work", "PHYSICALLY_VERIFIED", known(false, "APP_RECORD"), false],
    ["printing not known", "PHYSICALLY_VERIFIED", notKnown<boolean>("not tried"), false],
    ["a driver entry whose printing this app confirmed", "DRIVER_BRIDGE", known(true, "APP_RECORD"), false],
  ] as const)("direct printing is lit for an entry with %s: %s", (_, supportLevel, canPrint, want) => {
    const l = ladderOf(row("qv-0002"), entry({ supportLevel, capabilities: { canPrint } }));
    expect(l.lit.DIRECT_TESTED).toBe(want);
  });

  it.each([
    [
      "a physically verified entry with a hardware record",
      "PHYSICALLY_VERIFIED",
      ["Hardware record: a GT-361 printed from Quorvex"],
      true,
    ],
    ["a physically verified entry with other sources", "PHYSICALLY_VERIFIED", ["vendor manual"], false],
    ["a driver entry with a hardware record", "DRIVER_BRIDGE", ["Hardware record: a driver print"], false],
  ] as const)("direct printing is lit for %s: %s", (_, supportLevel, sources, want) => {
    const l = ladderOf(row("qv-0002"), entry({ supportLevel, sources: [...sources] }));
    expect(l.lit.DIRECT_TESTED).toBe(want);
  });

  it.each([
    [
      "qv-0090",
      "Not tested by Quorvex. Listed — not supported yet. Direct control is built, but has never been tested on a real unit.",
    ],
    [
      "qv-0030",
      "Not tested by Quorvex. Listed — not supported yet. Quorvex lists a driver route for this printer, but it has not been tested.",
    ],
    [
      "qv-0109",
      "Not tested by Quorvex. Listed — not supported yet. Quorvex knows this machine but cannot make a file for it yet.",
    ],
    ["qv-0075", "Not tested by Quorvex. Listed — not supported yet."],
    ["qv-0123", "Not tested by Quorvex. Quorvex makes: STL file for your slicer."],
  ])("%s reads %j", (id, facts) => {
    expect(rowFacts(ladderFor(row(id)))).toBe(facts);
  });

  it("says a row with the direct step lit was printed on a real unit", () => {
    const l = ladderOf(
      row("qv-0002"),
      entry({ supportLevel: "PHYSICALLY_VERIFIED", sources: ["Hardware record: a print on a real unit"] }),
    );
    expect(rowFacts(l)).toBe(
      "Printed from Quorvex on a real unit. Quorvex makes: Brother GT-3 platen page (PNG, white background) for Brother's GT-3 driver.",
    );
  });
});
