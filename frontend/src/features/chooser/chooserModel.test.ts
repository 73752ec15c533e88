import { describe, expect, it } from "vitest";
import type { DeviceEntry } from "../../model/deviceList";
import { deviceEntries, offeredEntries } from "../../model/deviceList";
import {
  badges,
  capabilityChip,
  categoriesOf,
  categoryCount,
  catalogueMatches,
  chooserEntry,
  entryLabel,
  gridColumns,
  matchesEntry,
  noReasonText,
  unselectableText,
} from "./chooserModel";

const byId = (id: string) => deviceEntries.find((e) => e.id === id)!;

describe("chooser entries", () => {
  it.each([
    // A general entry with no label, a general one with a label, a quick-start machine with one.
    ["dtg-printer", "DTG garment printing", "UNVERIFIED", true],
    [
      "sublimation-file-prep",
      "Sublimation — artwork preparation · Epson SureColor F-series, Sawgrass and Mimaki workflows",
      "AVAILABLE",
      true,
    ],
    ["zuzur-dtg", "ZUZUR A3 — garment printing", "UNVERIFIED", true],
    ["brother-gt3xx-dtg", "Brother GT-3 garment printer", "AVAILABLE", true],
    ["design-only", "Design only — no machine", "AVAILABLE", true],
  ])("%s reads %s", (id, title, availability, selectable) => {
    const e = chooserEntry(byId(id));
    expect([e.title, e.availability, e.selectable]).toEqual([title, availability, selectable]);
  });

  it("maps an absent implementation to Not built yet and explains an unselectable entry", () => {
    const absent: DeviceEntry = {
      ...byId("laser"),
      implementation: "ABSENT",
      availability: { kind: "UNAVAILABLE", reason: "" },
    };
    const e = chooserEntry(absent);
    expect([e.availability, e.selectable, badges[e.availability].label]).toEqual([
      "NOT_IMPLEMENTED",
      false,
      "Not built yet",
    ]);
    expect(unselectableText(e)).toBe(noReasonText);
    const why = chooserEntry({ ...absent, availability: { kind: "UNAVAILABLE", reason: "Retired." } });
    expect(unselectableText(why)).toBe("Retired.");
    expect(unselectableText(chooserEntry(byId("laser")))).toBeNull();
  });

  it("gives no levels to the no-machine entries and names a card by group, title and badge", () => {
    const shop = chooserEntry(byId("shop-floor"));
    expect([shop.supportLevel, shop.verification]).toEqual([null, null]);
    expect(entryLabel(chooserEntry(byId("laser")))).toBe(
      "Lasers: Laser engraving and cutting — Not tested yet",
    );
  });
});

describe("capability chips", () => {
  it.each([
    [
      "DRIVER_BRIDGE",
      "UNVERIFIED",
      false,
      "Uses your printer's driver — not tested yet",
      "triangle",
      "neutral",
    ],
    ["DRIVER_BRIDGE", "UNVERIFIED", true, "Uses your printer's driver", "file", "neutral"],
    ["DRIVER_BRIDGE", "PARTIALLY_VERIFIED", false, "Uses your printer's driver", "file", "neutral"],
    [
      "DIRECT_CONTROL",
      "CANDIDATE",
      false,
      "Quorvex runs the machine directly — not tested yet",
      "triangle",
      "neutral",
    ],
    ["DIRECT_CONTROL", "VERIFIED", false, "Quorvex runs the machine directly", "file", "neutral"],
    ["PHYSICALLY_VERIFIED", "PARTIALLY_VERIFIED", false, "Tested on a real machine", "check", "verified"],
    ["CATALOG_ONLY", "UNVERIFIED", false, "Listed only", "unknown", "absent"],
    ["PROFILE_ONLY", "DOCUMENTED", false, "Known model — not set up yet", "unknown", "absent"],
    ["EXPORT_ONLY", "DOCUMENTED", false, "File preparation only", "file", "neutral"],
    ["EXTERNAL_APP_HANDOFF", "DOCUMENTED", false, "Finishes in the maker's own app", "file", "neutral"],
  ] as const)("%s / %s (in a card: %s)", (level, verification, inCard, text, icon, style) => {
    expect(capabilityChip(level, verification, inCard)).toMatchObject({ text, icon, style });
  });

  it("titles a chip with the line-up's level and verification words", () => {
    const title = capabilityChip("DRIVER_BRIDGE", "UNVERIFIED", false).title;
    expect(title).toMatch(/^Driver: Jobs go through an operating-system print queue/);
    expect(title).toContain("Unverified: Nothing has confirmed this.");
  });
});

describe("categories", () => {
  it.each([
    [1, 5],
    [2, 5],
    [3, 5],
    [4, 5],
    [5, 5],
    [6, 4],
    [7, 5],
    [8, 5],
    [9, 5],
    [10, 5],
    [11, 4],
    [12, 5],
  ])("%i cards take %i columns, never leaving one card alone", (cards, columns) => {
    expect(gridColumns(cards, false)).toBe(columns);
    expect(gridColumns(cards, true)).toBe(2);
  });

  it("makes one category per group even when a shop machine sits between the general entries", () => {
    const offered = offeredEntries(new Set(["zuzur-uv-flatbed", "zuzur-dtf", "zuzur-dtg"]));
    const categories = categoriesOf(offered);
    expect(categories.map((c) => c.group.id)).toEqual([
      "GARMENT",
      "FILM",
      "UV",
      "SUBLIMATION",
      "PRINT_CUT",
      "CUT",
      "VINYL",
      "THREE_D",
      "EMBROIDERY",
      "NO_MACHINE",
    ]);
    expect(categories[2]!.entries.map((e) => e.id)).toEqual(["uv-printer", "zuzur-uv-flatbed"]);
  });

  it("counts a category by the line-up's machines, or by its workspaces without any", () => {
    const categories = categoriesOf(offeredEntries(new Set()));
    const count = (id: string) => categoryCount(categories.find((c) => c.group.id === id)!);
    expect(count("GARMENT")).toMatch(/^\d+ recognized devices$/);
    expect(count("NO_MACHINE")).toBe("2 workspaces");
  });

  it.each([
    ["garment", "dtg-printer", true],
    ["GARMENT printers", "dtg-printer", true],
    ["straight shirts", "dtg-printer", false],
    ["straight garments", "dtg-printer", true],
    ["epson", "sublimation-file-prep", true],
    ["--", "dtg-printer", false],
    ["", "laser", true],
  ])("the search %j finds %s: %s", (query, id, found) => {
    expect(matchesEntry(chooserEntry(byId(id)), query)).toBe(found);
  });

  it("searches the catalogue from two characters, within the open group's machines, at most 24", () => {
    expect(catalogueMatches("e", null)).toEqual([]);
    expect(catalogueMatches("epson", null)).toHaveLength(24);
    expect(catalogueMatches("gt-3", "GARMENT").length).toBeGreaterThan(0);
    expect(catalogueMatches("gt-3", "CUT")).toEqual([]);
    expect(catalogueMatches("x".repeat(200), null)).toEqual([]);
  });
});
