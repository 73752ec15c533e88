import { describe, expect, it } from "vitest";
import type { Placement } from "../../model/records";
import type { CanvasMenuActions } from "./canvasMenu";
import { canvasMenuEntries, pickCanvasMenu } from "./canvasMenu";

const placement: Placement = {
  xMm: 10,
  yMm: 20,
  widthMm: 100,
  heightMm: 50,
  rotationDeg: 90,
  mirrored: false,
};
const area = { widthMm: 300, heightMm: 400 };

/** Picks one item and answers the calls it made, in order. */
function pick(id: string, preset: Parameters<typeof canvasMenuEntries>[1] = "LEFT_CHEST") {
  const calls: unknown[][] = [];
  const record =
    (name: string) =>
    (...args: unknown[]) =>
      void calls.push([name, ...args]);
  const actions: CanvasMenuActions = {
    updatePlacement: record("updatePlacement"),
    applyPreset: record("applyPreset"),
    openCleanup: record("openCleanup"),
    takeOff: record("takeOff"),
    deleteArtwork: record("deleteArtwork"),
  };
  pickCanvasMenu(id, { placement, area, preset }, actions);
  return calls;
}

describe("the canvas's context menu", () => {
  it("lists its items in groups, all disabled with nothing placed", () => {
    const entries = canvasMenuEntries(placement, "CUSTOM");
    expect(entries.map((e) => ("separator" in e ? "—" : e.label))).toEqual([
      "Centre across the platen",
      "Centre on the platen",
      "Fit to the printable area",
      "—",
      "Rotate 90° right",
      "Rotate 90° left",
      "Mirror",
      "—",
      "Reset to centre chest",
      "—",
      "Remove background…",
      "—",
      "Take off the platen",
      "Delete from library",
    ]);
    expect(new Set(entries.map((e) => e.id)).size).toBe(entries.length);
    expect(entries.find((e) => e.id === "delete")).toMatchObject({ danger: true, disabledReason: null });
    const empty = canvasMenuEntries(null, "SLEEVE");
    expect(empty.find((e) => e.id === "reset")).toMatchObject({ label: "Reset to sleeve" });
    for (const e of empty)
      if (!("separator" in e)) expect(e.disabledReason).toBe("Nothing is on the platen.");
    expect(empty.find((e) => e.id === "mirror")).toMatchObject({ checked: false });
    expect(
      canvasMenuEntries({ ...placement, mirrored: true }, "SLEEVE").find((e) => e.id === "mirror"),
    ).toMatchObject({
      checked: true,
    });
  });

  it.each([
    ["across", [["updatePlacement", { ...placement, xMm: 100 }]]],
    ["on", [["updatePlacement", { ...placement, xMm: 100, yMm: 175 }]]],
    ["right", [["updatePlacement", { rotationDeg: 180 }]]],
    ["left", [["updatePlacement", { rotationDeg: 0 }]]],
    ["mirror", [["updatePlacement", { mirrored: true }]]],
    ["reset", [["applyPreset", "LEFT_CHEST"]]],
    ["cleanup", [["openCleanup"]]],
    ["off", [["takeOff"]]],
    ["delete", [["deleteArtwork"]]],
    ["nothing", []],
  ])("picking %s does its one thing", (id, calls) => {
    expect(pick(id)).toEqual(calls);
  });

  it("fits the turned box into the area, and resets a custom placement to centre chest", () => {
    const [[name, fitted]] = pick("fit") as [[string, Placement]];
    expect(name).toBe("updatePlacement");
    // Turned a quarter, the box's 100 mm side stands upright and limits it: 400 / 100.
    expect(fitted).toMatchObject({ widthMm: 400, heightMm: 200 });
    expect(pick("reset", "CUSTOM")).toEqual([["applyPreset", "CENTER_CHEST"]]);
  });
});
