import { describe, expect, it } from "vitest";
import type { PrinterProfileData } from "../../api/records.gen";
import type { LineupEntry } from "./lineup";
import {
  applyOverrides,
  bedNotMeasured,
  bedSize,
  combineLevels,
  deviceReport,
  entryAliases,
  identityNote,
  lineup,
  machineId,
  modelPhotoKind,
  pairProfile,
  profileDeviceId,
  searchLineup,
  supportInfo,
  verificationInfo,
} from "./lineup";

const byId = (id: string) => lineup.find((e) => e.id === id)!;

describe("the machine line-up", () => {
  it.each([
    ["Brother", "GT-361", "brother-gt-361"],
    ["Silhouette", "CAMEO 5α", "silhouette-cameo-5-alpha"],
    ["Silhouette", "CAMEO 5α Plus", "silhouette-cameo-5-alpha-plus"],
    ["Prusa", "MINI+", "prusa-mini-plus"],
    ["Formlabs", "Fuse 1+ 30W", "formlabs-fuse-1-plus-30w"],
    ["XYZprinting", "da Vinci Jr. 1.0", "xyzprinting-da-vinci-jr-1-0"],
    ["  DTG PRO ", "--Inspire A3+", "dtg-pro-inspire-a3-plus"],
  ])("%s %s has the id %s", (manufacturer, model, id) => expect(machineId(manufacturer, model)).toBe(id));

  it("aliases name the model four ways, then the extras, never twice", () => {
    expect(entryAliases("Brother", "GT-361")).toEqual(["GT-361", "GT361", "Brother GT-361", "BrotherGT361"]);
    // A model without hyphens or spaces has one form; an extra that repeats one is dropped.
    expect(entryAliases("Sawgrass", "SG500", ["SG500", "Virtuoso"])).toEqual([
      "SG500",
      "Sawgrass SG500",
      "SawgrassSG500",
      "Virtuoso",
    ]);
  });

  it("holds every id once, printers first, and the entries the shop's built-in profiles name", () => {
    const ids = lineup.map((e) => e.id);
    expect(new Set(ids).size).toBe(ids.length);
    const firstOther = lineup.findIndex((e) => e.workspaceFamily === "VINYL_CUTTING");
    const printerFamilies = ["DTG", "DTF", "UV", "SUBLIMATION", "PRINT_AND_CUT"];
    expect(lineup.slice(0, firstOther).every((e) => printerFamilies.includes(e.workspaceFamily))).toBe(true);
    expect(lineup.slice(firstOther).some((e) => printerFamilies.includes(e.workspaceFamily))).toBe(false);
    expect([byId("brother-gt-361").supportLevel, byId("brother-gt-361").verification]).toEqual([
      "PHYSICALLY_VERIFIED",
      "PARTIALLY_VERIFIED",
    ]);
    expect([byId("brother-gt-341").supportLevel, byId("brother-gt-341").verification]).toEqual([
      "CATALOG_ONLY",
      "UNVERIFIED",
    ]);
    expect(byId("zuzur-a3-l1800").aliases).toContain("Epson L1800 conversion");
  });

  it("states no capability or figure without its origin or a reason", () => {
    const values = lineup.flatMap((e: LineupEntry) => [
      ...Object.values(e.capabilities),
      ...[e.maxMediaWidthMm, e.workArea, e.buildVolume].filter((v) => v !== undefined),
    ]);
    for (const v of values) {
      if (v!.known) expect(v!.from).toBeTruthy();
      else expect(v!.why.length).toBeGreaterThan(20);
    }
    // Published figures appear only where a document states them.
    expect(byId("canon-imageprograf-ipf8400").maxMediaWidthMm).toMatchObject({ known: true, value: 1117.6 });
    expect(byId("epson-p900").maxMediaWidthMm).toMatchObject({ known: false });
    expect(byId("flsun-super-racer").buildVolume).toMatchObject({
      value: { widthMm: 260, depthMm: 260, heightMm: 330 },
      caveat: "The usable footprint is a 260 mm circle, not a square.",
    });
  });

  it("labels every level with a label, tone and meaning", () => {
    expect(supportInfo.PHYSICALLY_VERIFIED.label).toBe("Physically verified");
    expect(verificationInfo.PARTIALLY_VERIFIED).toMatchObject({ label: "Partly verified", tone: "neutral" });
    expect(verificationInfo.USER_REPORTED.label).toBe("You told us");
  });

  it("an override of an unknown id fails with the way to spell it", () => {
    expect(() => applyOverrides([...lineup], [{ id: "Brother GT-361", legacy: true }])).toThrow(
      'override("Brother GT-361") matched no seeded machine. Check the id — machineId() lowercases and hyphenates, so "Brother GT-361" is "brother-gt-361".',
    );
    const fixed = applyOverrides([...lineup], [{ id: "brother-gtx", legacy: true }]);
    expect(fixed.find((e) => e.id === "brother-gtx")!.legacy).toBe(true);
  });

  it.each([
    ["gt 361", ["brother-gt-361"]],
    ["GT361", ["brother-gt-361"]],
    ["cameo 5α", ["silhouette-cameo-5-alpha", "silhouette-cameo-5-alpha-plus"]],
    ["super racer flsun", ["flsun-super-racer"]],
  ])("a search for %s finds %j", (query, ids) => expect(searchLineup(query).map((e) => e.id)).toEqual(ids));

  it("an empty search finds everything", () => expect(searchLineup("  ").length).toBe(lineup.length));

  it.each([
    ["the id first", "brother-gt-361", "Anything at all", "brother-gt-361"],
    ["MK4, not MK4S, whose model is no suffix of the name", "p1", "Prusa MK4", "prusa-mk4"],
    ["three GT-3 models match, none is a suffix", "p2", "Brother GT-3", null],
    ["CAMEO 5 and CAMEO 5α both end the name", "p3", "Silhouette CAMEO 5", null],
    ["an extra alias", "p4", "FLSUN SR", "flsun-super-racer"],
    ["a name that matches nothing", "p5", "Brother GT-3 garment", null],
  ])("pairing by %s", (_case, id, name, entry) => expect(pairProfile({ id, name })?.id ?? null).toBe(entry));

  it("reads the bed, the device's report and what the two names say", () => {
    expect(bedSize({ bedWidthMm: 0, bedHeightMm: 420 })).toEqual({
      known: false,
      why: bedNotMeasured,
      unknowable: false,
    });
    expect(bedSize({ bedWidthMm: 267, bedHeightMm: -1 }).known).toBe(false);
    expect(bedSize({ bedWidthMm: 267, bedHeightMm: 420 })).toMatchObject({
      value: { widthMm: 267, heightMm: 420 },
      from: "APP_RECORD",
    });
    expect(deviceReport("reports MDL:GT-3xx, generic; MDL:other")).toBe("MDL:GT-3xx");
    expect(deviceReport("no identity here")).toBeNull();
    const gt361 = byId("brother-gt-361");
    expect(identityNote("MDL:GT-3xx", gt361)).toBe(
      "The device reports a broader family string than the name chosen here. That is consistent with this model and does not confirm it.",
    );
    expect(identityNote("MDL:Brother GT-361", gt361)).toBe("The device's own reply names this model.");
    expect(identityNote(null, gt361)).toBe(
      "Nothing has been read from this machine, so its name here is the shop's.",
    );
  });

  it("several entries stand at their lowest levels", () => {
    expect(combineLevels([byId("brother-gt-361"), byId("zuzur-a3-l1800"), byId("acmer-s2")])).toEqual({
      supportLevel: "DRIVER_BRIDGE",
      verification: "UNVERIFIED",
    });
    expect(combineLevels([])).toBeNull();
  });

  it.each([
    ["brother-gt-361", "garment"],
    ["zuzur-a3-l1800", "garment"],
    ["someone-else", null],
  ])("the profile %s is drawn as %s", (profileId, kind) =>
    expect(modelPhotoKind(profileDeviceId(profileId))).toBe(kind),
  );

  it("built-in profiles pair the way the shop's rows expect", () => {
    const gt3 = { id: "brother-gt-361", name: "Brother GT-3xx (set up as GT-361) — bed size UNCONFIRMED" };
    expect(pairProfile(gt3 as PrinterProfileData)?.model).toBe("GT-361");
  });
});
