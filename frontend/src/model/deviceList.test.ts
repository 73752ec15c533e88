import { describe, expect, it } from "vitest";
import type { PrintMode } from "../api/records.gen";
import { createAppStore } from "../store/appStore";
import { backEnd } from "../store/fakeBackEnd";
import type { DeviceEntry } from "./deviceList";
import {
  applyEntry,
  detectedHardwareIds,
  deviceEntries,
  entryById,
  groupedEntries,
  launchDecision,
  offeredEntries,
  readDetectionInputs,
  rememberEntry,
  rememberedDevice,
  skipFlag,
} from "./deviceList";

const byId = (id: string) => entryById(id)!;
const profile = (id: string, supportedModes: PrintMode[]) => ({ id, supportedModes });
const shopProfiles = [
  profile("brother-gt-361", ["DTG"]),
  profile("zuzur-a3-l1800", ["DTG", "DTF", "UV_FLATBED"]),
];
const noSubstitute =
  "No other profile will be substituted — printing this device's work through a different profile would use the wrong bed, ink system and channel map.";

describe("the device list", () => {
  it.each([
    [" laser ", "laser"],
    ["zuzur-dtf", "zuzur-dtf"],
    ["", null],
    ["   ", null],
    [42, null],
    [null, null],
    ["nope", null],
  ])("entry by id %j", (id, want) => {
    expect(entryById(id)?.id ?? null).toBe(want);
  });

  it("has sixteen entries, grouped in display order without empty groups", () => {
    expect(deviceEntries).toHaveLength(16);
    const groups = groupedEntries();
    expect(groups.map((g) => g.id)).toEqual([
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
    expect(groups[0]!.entries.map((e) => e.id)).toEqual(["dtg-printer", "brother-gt3xx-dtg", "zuzur-dtg"]);
    const onlyLasers = groupedEntries(deviceEntries.filter((e) => e.area === "LASER"));
    expect(onlyLasers.map((g) => g.title)).toEqual(["Lasers"]);
  });
});

describe("detected hardware", () => {
  const none = { rememberedId: null, usedProfileIds: [], printersSeen: [], laserJobs: [] };
  const zuzur = ["zuzur-uv-flatbed", "zuzur-dtf", "zuzur-dtg"];
  it.each([
    ["a queue named Brother GT-361", { printersSeen: [{ name: "Brother GT-361" }] }, ["brother-gt3xx-dtg"]],
    ["a queue gt3xx", { printersSeen: [{ name: "x", queue: "gt3xx" }] }, ["brother-gt3xx-dtg"]],
    [
      "a queue Brother_GT-361",
      { printersSeen: [{ name: "Shop", queue: "Brother_GT-361" }] },
      ["brother-gt3xx-dtg"],
    ],
    [
      "a report of 300 printers, one of them a ZUZUR",
      {
        printersSeen: Array.from({ length: 300 }, (_, i) => ({
          name: `Printer ${i}`,
          makeModel: i === 299 ? "Zuzur A3" : "Generic",
        })),
      },
      zuzur,
    ],
    [
      "GT341 without the hyphen",
      { printersSeen: [{ name: "p", makeModel: "Brother gt341 driver" }] },
      ["brother-gt3xx-dtg"],
    ],
    ["GT-3 with one digit", { printersSeen: [{ name: "GT-3 5" }] }, []],
    ["zuzur anywhere", { printersSeen: [{ name: "Shop", makeModel: "myZUZURprinter" }] }, zuzur],
    ["the ZUZUR profile used once", { usedProfileIds: ["zuzur-a3-l1800"] }, zuzur],
    ["the Brother profile used", { usedProfileIds: ["brother-gt-361"] }, ["brother-gt3xx-dtg"]],
    ["a real ACMER job", { laserJobs: [{ machineId: "acmer-s2", isSimulation: false }] }, ["acmer-s2-laser"]],
    ["a simulated ACMER job", { laserJobs: [{ machineId: "acmer-s2", isSimulation: true }] }, []],
    ["a remembered hardware entry", { rememberedId: " zuzur-dtf " }, ["zuzur-dtf"]],
    ["a remembered general entry", { rememberedId: "laser" }, []],
  ])("%s", (_, input, want) => {
    expect([...detectedHardwareIds({ ...none, ...input })].sort()).toEqual([...want].sort());
  });

  it("offers the general entries plus the detected ones, in list order", () => {
    const offered = offeredEntries(new Set(["acmer-s2-laser"])).map((e) => e.id);
    expect(offered).toHaveLength(12);
    expect(offered.slice(3, 5)).toEqual(["laser", "acmer-s2-laser"]);
    expect(offered).not.toContain("brother-gt3xx-dtg");
  });

  it("reads history, the queue, the report and the 50 newest laser jobs; a failed read is empty", async () => {
    const { deps, args } = backEnd({
      list_history_entries: [{ job: { printerProfileId: "zuzur-a3-l1800" } }],
    });
    const inputs = await readDetectionInputs(deps.call as never, {
      rememberedId: null,
      jobs: [{ printerProfileId: "brother-gt-361" } as never],
      hardwareReport: { printers: [{ name: "GT-361" }] } as never,
    });
    expect([...inputs.usedProfileIds].sort()).toEqual(["brother-gt-361", "zuzur-a3-l1800"]);
    expect(inputs.laserJobs).toEqual([]);
    expect(inputs.printersSeen).toEqual([{ name: "GT-361" }]);
    expect(args.find((a) => a.name === "laser_jobs_recent")?.args).toEqual({ limit: 50 });
  });
});

describe("applying an entry", () => {
  it.each<[string, DeviceEntry, ReturnType<typeof profile>[], string | null]>([
    [
      "no profiles loaded",
      byId("brother-gt3xx-dtg"),
      [],
      `Brother GT-3 garment printer cannot be opened yet: no printer profiles were available to check "brother-gt-361" against. The profile list may still be loading, or loading it may have failed. ${noSubstitute}`,
    ],
    [
      "its profile deleted",
      byId("brother-gt3xx-dtg"),
      [profile("zuzur-a3-l1800", ["DTG"]), profile("custom", [])],
      `Printer profile "brother-gt-361" is not among the loaded profiles (zuzur-a3-l1800, custom), so Brother GT-3 garment printer cannot be opened. ${noSubstitute}`,
    ],
    [
      "a mode the profile does not list",
      byId("zuzur-uv-flatbed"),
      [profile("zuzur-a3-l1800", ["DTG", "DTF"])],
      'Profile "zuzur-a3-l1800" does not list UV_FLATBED among its supported modes (DTG, DTF). Selecting it would put the workspace in a mode this profile does not claim to support.',
    ],
    [
      "a profile with no modes",
      byId("zuzur-dtf"),
      [profile("zuzur-a3-l1800", [])],
      'Profile "zuzur-a3-l1800" does not list DTF among its supported modes (none at all). Selecting it would put the workspace in a mode this profile does not claim to support.',
    ],
    [
      "an unavailable entry",
      { ...byId("laser"), availability: { kind: "GONE", reason: "Withdrawn." } as never },
      [],
      "Withdrawn.",
    ],
  ])("refuses %s", (_, entry, profiles, reason) => {
    expect(applyEntry(entry, profiles)).toEqual({ kind: "REFUSED", deviceId: entry.id, reason });
  });

  it.each([
    ["dtf-printer", [], { area: "PRINT", profileId: null, printMode: "DTF" }],
    ["laser", [], { area: "LASER", profileId: null, printMode: null }],
    [
      "zuzur-uv-flatbed",
      shopProfiles,
      { area: "PRINT", profileId: "zuzur-a3-l1800", printMode: "UV_FLATBED" },
    ],
  ])("applies %s", (id, profiles, want) => {
    expect(applyEntry(byId(id), profiles)).toEqual({ kind: "APPLY", deviceId: id, ...want });
  });

  it("remembers an entry through set_setting", async () => {
    const { deps, args } = backEnd({ set_setting: null });
    await rememberEntry(deps.call as never, byId("laser"), true);
    await rememberEntry(deps.call as never, byId("shop-floor"), false);
    expect(args.map((a) => a.args)).toEqual([
      { key: "startup.lastDeviceId", value: "laser" },
      { key: "startup.skipChooser", value: "true" },
      { key: "startup.lastDeviceId", value: "shop-floor" },
      { key: "startup.skipChooser", value: "false" },
    ]);
  });
});

describe("the remembered device and the launch decision", () => {
  const longId = "x".repeat(20) + "  \t " + "y".repeat(26);
  it.each([
    [{ value: null }, "NOTHING_STORED", null],
    [{ value: "  " }, "NOTHING_STORED", null],
    [{ value: 7 }, "NOTHING_STORED", null],
    [
      { value: "a".repeat(48) },
      "UNRECOGNISED",
      `The remembered device "${"a".repeat(40)}…" is not in this build's device list, so the chooser is being shown instead of guessing which device was meant.`,
    ],
    [
      { value: longId },
      "UNRECOGNISED",
      `The remembered device "${("x".repeat(20) + " " + "y".repeat(26)).slice(0, 40)}…" is not in this build's device list, so the chooser is being shown instead of guessing which device was meant.`,
    ],
    [
      { value: " old   id " },
      "UNRECOGNISED",
      `The remembered device "old id" is not in this build's device list, so the chooser is being shown instead of guessing which device was meant.`,
    ],
    [{ error: "disk gone" }, "UNREADABLE", "Could not read the remembered device from settings: disk gone"],
    [{ value: "laser" }, "REMEMBERED", null],
  ] as const)("reads %j as %s", (read, reason, note) => {
    expect(rememberedDevice(read)).toMatchObject({ reason, note });
  });

  it.each([
    ["true", true],
    ["TRUE ", true],
    [" True", true],
    ["false", false],
    ["yes", false],
    ["", false],
    [null, false],
  ])("skip flag %j is %s", (v, want) => {
    expect(skipFlag(v)).toBe(want);
  });

  it.each([
    ["laser", false, [], "NOT_SKIPPED", "Asking which device this session is for."],
    [null, true, [], "NOTHING_REMEMBERED", "No device has been chosen yet, so there is nothing to restore."],
    [
      "gone-device",
      true,
      [],
      "NOTHING_REMEMBERED",
      `The remembered device "gone-device" is not in this build's device list, so the chooser is being shown instead of guessing which device was meant.`,
    ],
    [
      "brother-gt3xx-dtg",
      true,
      [profile("zuzur-a3-l1800", ["DTG"])],
      "REMEMBERED_UNUSABLE",
      `Could not reopen "Brother GT-3 garment printer". Printer profile "brother-gt-361" is not among the loaded profiles (zuzur-a3-l1800), so Brother GT-3 garment printer cannot be opened. ${noSubstitute}`,
    ],
    ["laser", true, [], "RESTORED", "Reopening Laser engraving and cutting — the device chosen last time."],
  ] as const)("remembered %j with skip %s gives %s", (id, skip, profiles, cause, reason) => {
    const d = launchDecision(rememberedDevice({ value: id }), skip, profiles);
    expect(d).toMatchObject({ cause, reason, showChooser: cause !== "RESTORED" });
  });

  it.each([
    [
      "zuzur-uv-flatbed",
      "true",
      {
        area: "PRINT",
        printMode: "UV_FLATBED",
        activeProfileId: "zuzur-a3-l1800",
        chooserOpen: false,
        startupApplied: true,
      },
    ],
    ["laser", "TRUE ", { area: "LASER", chooserOpen: false, startupApplied: true }],
    [
      "zuzur-uv-flatbed",
      "false",
      { area: "PRINT", printMode: "DTG", chooserOpen: true, startupApplied: false },
    ],
    ["no-such-device", "true", { chooserOpen: true, startupApplied: false }],
  ])("start-up with %s and skip %j", async (id, skip, want) => {
    const { deps } = backEnd({
      list_printer_profiles: [
        { id: "zuzur-a3-l1800", supportedModes: ["DTG", "DTF", "UV_FLATBED"] },
        { id: "other", supportedModes: ["DTG"] },
      ],
      get_setting: ({ key }) => (key === "startup.lastDeviceId" ? id : skip),
    });
    const store = createAppStore(deps);
    await store.getState().init();
    expect(store.getState()).toMatchObject(want);
    expect(store.getState().launchReason).toBeTruthy();
  });
});
