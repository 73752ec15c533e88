import { describe, expect, it } from "vitest";
import { defaultJobSettings } from "../../model/jobSettings";
import type { PrintMode } from "../../model/records";
import type { ChecklistItem } from "./checklist";
import {
  appChecked,
  checksLeftText,
  nativeChecklist,
  queueText,
  systemChecklist,
  tickedIds,
  withTicks,
} from "./checklist";
import { dtgProfile, placement, platen, queue } from "./fixtures";

const facts = (mode: PrintMode, extra: Partial<ReturnType<typeof defaultJobSettings>> = {}) => ({
  platen,
  placement,
  settings: { ...defaultJobSettings(mode), ...extra },
  mode,
  unit: "mm" as const,
});

const native = (mode: PrintMode, machine: { connected: boolean; simulated: boolean }, extra = {}) =>
  nativeChecklist({
    ...facts(mode, extra),
    profile: dtgProfile,
    adapterName: machine.connected ? "Simulated flatbed" : null,
    alerts: [],
    whiteKeyOut: null,
    ...machine,
  });

const ids = (items: ChecklistItem[]) => items.map((i) => i.id);
const bed = [
  "flatbed-online",
  "flatbed-bed-position",
  "flatbed-media-secured",
  "flatbed-print-height",
  "flatbed-overhang",
];
const base = ["platen-clear", "loaded", "origin", "dimensions"];

describe("native print path items", () => {
  it.each([
    [
      "DTG on the simulator",
      "DTG",
      { connected: true, simulated: true },
      ["printer", "ink", ...base, "maintenance"],
    ],
    [
      "DTG on a real machine",
      "DTG",
      { connected: true, simulated: false },
      ["printer", "ink", ...base, "maintenance", ...bed],
    ],
    [
      "DTG with no adapter",
      "DTG",
      { connected: false, simulated: false },
      ["printer", "ink", ...base, "maintenance"],
    ],
    [
      "DTF",
      "DTF",
      { connected: true, simulated: true },
      ["printer", "ink", ...base, "dtf-mirror", "dtf-ink-order", "maintenance"],
    ],
    [
      "UV flatbed",
      "UV_FLATBED",
      { connected: true, simulated: true },
      ["printer", "ink", "platen-clear", "loaded", "height", "origin", "dimensions", "maintenance"],
    ],
  ] as const)("%s", (_, mode, machine, want) => expect(ids(native(mode, machine))).toEqual(want));

  it("a real machine adds five items the app cannot see, in the app's own-composer form", () => {
    const items = native("DTG", { connected: true, simulated: false }).filter((i) =>
      i.id.startsWith("flatbed-"),
    );
    expect(items.every((i) => i.undetectable)).toBe(true);
    expect(items[1]!.label).toBe("Bed is in the print zone, not parked out");
  });

  it("a DTF job without mirroring shows the warning the bulk action ticks; the ink order stays", () => {
    const items = native("DTF", { connected: true, simulated: true });
    const mirror = items.find((i) => i.id === "dtf-mirror")!;
    expect(mirror.label).toBe("ARTWORK IS NOT MIRRORED — the transfer will come out backwards");
    expect(appChecked(mirror)).toBe(true);
    expect(appChecked(items.find((i) => i.id === "dtf-ink-order")!)).toBe(false);
  });

  it.each([
    ["WHITE_THEN_COLOR", "THIS JOB IS SET TO WHITE FIRST — the DTG order, wrong for DTF"],
    ["COLOR_THEN_WHITE", "Printer is set to print COLOUR FIRST, WHITE LAST"],
  ] as const)("DTF ink order %s", (inkOrder, label) => {
    const items = native("DTF", { connected: true, simulated: true }, { inkOrder });
    expect(items.find((i) => i.id === "dtf-ink-order")!.label).toBe(label);
  });

  it("a DTF job without underbase asks nothing about the ink order", () => {
    const settings = { underbase: { ...defaultJobSettings("DTF").underbase, enabled: false } };
    expect(ids(native("DTF", { connected: true, simulated: true }, settings))).not.toContain("dtf-ink-order");
  });

  it.each([
    [{ garmentColor: "Black", garmentType: "Hoodie", garmentSize: "M" }, "Black Hoodie, size M"],
    [{ garmentColor: "", garmentType: "Hoodie", garmentSize: "" }, "Hoodie"],
    [{ garmentColor: "", garmentType: "", garmentSize: "" }, "Garment not specified in job settings"],
  ])("the garment line of %j", (garment, detail) => {
    expect(
      native("DTG", { connected: false, simulated: false }, garment).find((i) => i.id === "loaded")!.detail,
    ).toBe(detail);
  });

  it("lengths follow the display unit", () => {
    const items = nativeChecklist({
      ...facts("DTG"),
      unit: "cm",
      profile: dtgProfile,
      adapterName: null,
      alerts: ["Ink low"],
      simulated: false,
      connected: false,
      whiteKeyOut: null,
    });
    expect(items.find((i) => i.id === "dimensions")!.detail).toBe(
      "10.00 cm × 8.00 cm at (1.00 cm, 1.00 cm) on A4 platen",
    );
    expect(items.find((i) => i.id === "maintenance")!.detail).toBe("Active alerts: Ink low");
    expect(items.find((i) => i.id === "printer")!.detail).toBe("No adapter connected — profile: ZUZUR A3");
  });

  it("a key-out item leads the list", () => {
    const keyOut = { id: "white-keyout", label: "x", detail: "y", mustConfirmAlone: true };
    const items = nativeChecklist({
      ...facts("DTG"),
      profile: dtgProfile,
      adapterName: null,
      alerts: [],
      simulated: false,
      connected: false,
      whiteKeyOut: keyOut,
    });
    expect(items[0]).toBe(keyOut);
    expect(appChecked(keyOut)).toBe(false);
  });
});

describe("system-driver path items", () => {
  const system = (mode: PrintMode, extra: Partial<Parameters<typeof systemChecklist>[0]> = {}) =>
    systemChecklist({
      ...facts(mode),
      profile: dtgProfile,
      queue: null,
      ignoredSettings: 0,
      alerts: [],
      connected: false,
      whiteKeyOut: null,
      ...extra,
    });

  it.each(["DTG", "DTF", "UV_FLATBED"] as const)(
    "%s always has the vendor-driver bed items and no DTF items",
    (mode) => {
      const items = system(mode);
      expect(ids(items).filter((id) => id.startsWith("dtf-"))).toEqual([]);
      expect(ids(items).slice(0, 4)).toEqual([
        "system-not-our-rip",
        "system-no-white",
        "system-queue",
        "ink",
      ]);
      expect(ids(items).slice(-6)).toEqual(["maintenance", ...bed]);
      expect(items.find((i) => i.id === "flatbed-bed-position")!.label).toMatch(/^EXPECT THE BED TO MOVE/);
    },
  );

  it.each([
    [0, "Nothing you set"],
    [1, "1 setting on this job will be ignored — it is listed above. Nothing you set"],
    [3, "3 settings on this job will be ignored — they are listed above. Nothing you set"],
  ])("%d ignored settings", (n, start) => {
    expect(system("DTG", { ignoredSettings: n })[0]!.why).toMatch(new RegExp(`^${start}`));
  });

  it("without a connection the maintenance item is the operator's, with no alerts claimed", () => {
    const offline = system("DTG").find((i) => i.id === "maintenance")!;
    expect(offline.undetectable).toBe(true);
    expect(offline.detail).toMatch(/read NO alerts/);
    const online = system("DTG", { connected: true, alerts: [] }).find((i) => i.id === "maintenance")!;
    expect([online.undetectable, online.detail]).toEqual([undefined, "No alerts reported by the printer"]);
  });

  it("names the chosen queue and the missing profile", () => {
    const items = system("DTF", { queue: queue("GT3", "idle", { driver: "Brother GT-3" }), profile: null });
    expect(items.find((i) => i.id === "system-queue")!.detail).toBe("GT3 — Brother GT-3 — state: idle");
    expect(items.find((i) => i.id === "ink")!.detail).toMatch(
      /could not be found, so the app cannot say which chemistry DTF mode/,
    );
  });
});

describe("texts around the list", () => {
  it.each([
    [queue("Plain", null), "Plain — state unknown"],
    [queue("Plain", "idle", { driver: "" }), "Plain — state: idle"],
  ])("queue text of %j", (q, text) => expect(queueText(q)).toBe(text));

  it.each([
    [["a", "b", "c"], null],
    [["a", "c"], "1 check left to confirm"],
    [["a"], "2 checks left to confirm"],
  ])("ticked %j of three", (ticked, text) => {
    const items = ["a", "b", "c"].map((id) => ({ id, label: id, detail: "" }));
    expect(checksLeftText(items, new Set(ticked))).toBe(text);
  });
});

describe("ticks in an open checklist", () => {
  const item = (id: string, detail = "") => ({ id, label: `Check ${id}`, detail });
  const items = [item("a"), item("b"), item("c")];
  it("belong to the text that was ticked: a changed item reads unticked until ticked again", () => {
    const ticked = withTicks(new Set(), items, ["a", "b"], true);
    expect(tickedIds(items, ticked)).toEqual(new Set(["a", "b"]));
    const changed = [item("a", "Waste ink pad near end of life"), item("b"), item("c")];
    expect(tickedIds(changed, ticked)).toEqual(new Set(["b"]));
    expect(tickedIds(changed, withTicks(ticked, changed, ["a"], true))).toEqual(new Set(["a", "b"]));
  });
  it("untick only the items named", () => {
    const all = withTicks(new Set(), items, ["a", "b", "c"], true);
    expect(tickedIds(items, withTicks(all, items, ["b"], false))).toEqual(new Set(["a", "c"]));
  });
});
