import { describe, expect, it } from "vitest";
import type { GcodeInspectionReport } from "../../api/records.gen";
import type { Answers } from "../../store/fakeBackEnd";
import { backEnd } from "../../store/fakeBackEnd";
import { report, toolpathBuffer, twoLayers } from "./fixtures";
import { createThreeDStore } from "./workspace";

const memory = () => {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
  };
};

function workspace(answers: Answers, file: string | null = "/tmp/part.gcode") {
  const back = backEnd(answers);
  const storage = memory();
  const store = createThreeDStore({ call: back.deps.call, chooseGcodeFile: async () => file, storage });
  return { store, back, storage };
}

const reply = (parts: Parameters<typeof report>[0] = {}) => report(parts) as GcodeInspectionReport;

/** A reply the test answers when it chooses. */
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("checking a sliced file", () => {
  it("asks with the printer's volume, takes the file's settings and opens the G-code view at the top layer", async () => {
    const { store, back } = workspace({
      inspect_sliced_gcode: reply({ settings: [{ key: "filament_diameter", rawValue: "2.85" }] }),
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().choosePrinter("qidi-x-plus");
    await store.getState().checkGcode();
    const s = store.getState();
    expect(back.args[0]).toEqual({
      name: "inspect_sliced_gcode",
      args: {
        filePath: "/tmp/part.gcode",
        buildVolume: { minXMm: 0, maxXMm: 270, minYMm: 0, maxYMm: 200, minZMm: 0, maxZMm: 200 },
      },
    });
    expect(back.calls).toEqual(["inspect_sliced_gcode", "load_gcode_toolpath"]);
    expect(s.busy).toBeNull();
    expect(s.error).toBeNull();
    expect(s.view).toBe("GCODE");
    expect(s.layer).toBe(1);
    expect(s.reportPrinterId).toBe("qidi-x-plus");
    expect(s.fromFile).toEqual({ diameterMm: 2.85, densityGcm3: null });
  });

  it("asks nothing when the dialog is cancelled", async () => {
    const { store, back } = workspace({}, null);
    await store.getState().checkGcode();
    expect(back.calls).toEqual([]);
  });

  it.each<[string, Answers, string]>([
    [
      "the check refused",
      { inspect_sliced_gcode: () => Promise.reject(new Error("The file is empty.")) },
      "The file is empty.",
    ],
    [
      "a truncated toolpath",
      { inspect_sliced_gcode: reply(), load_gcode_toolpath: toolpathBuffer(twoLayers).slice(0, 40) },
      "The toolpath data is incomplete.",
    ],
  ])("clears the report and the preview on %s", async (_name, failing, message) => {
    const { store, back } = workspace({
      inspect_sliced_gcode: reply(),
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().checkGcode();
    expect(store.getState().toolpath).not.toBeNull();
    Object.assign(back.answers, failing);
    await store.getState().checkGcode();
    const s = store.getState();
    expect(s.error).toBe(message);
    expect(s.busy).toBeNull();
    expect([s.report, s.toolpath, s.view]).toEqual([null, null, "SOLID"]);
  });
});

describe("changing the printer while a report is shown", () => {
  it("checks the file again against the new volume, keeps the toolpath and hides the verdict until it answers", async () => {
    const second = deferred<GcodeInspectionReport>();
    let asked = 0;
    const { store, back } = workspace({
      inspect_sliced_gcode: () => (++asked === 1 ? reply({ verdict: "FITS" }) : second.promise),
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().checkGcode();
    const toolpath = store.getState().toolpath;
    const changing = store.getState().choosePrinter("qidi-makebuddy-smart5");
    let s = store.getState();
    expect(s.printer.id).toBe("qidi-makebuddy-smart5");
    expect(s.reportPrinterId).not.toBe(s.printer.id);
    expect(s.toolpath).toBe(toolpath);
    second.resolve(reply({ verdict: "EXCEEDS" }));
    await changing;
    s = store.getState();
    expect(back.args[2]).toMatchObject({
      name: "inspect_sliced_gcode",
      args: { buildVolume: { maxXMm: 180 } },
    });
    expect(back.calls).toEqual(["inspect_sliced_gcode", "load_gcode_toolpath", "inspect_sliced_gcode"]);
    expect([s.reportPrinterId, s.report?.fit?.verdict, s.toolpath]).toEqual([
      "qidi-makebuddy-smart5",
      "EXCEEDS",
      toolpath,
    ]);
  });

  it("takes only the answer for the printer chosen last", async () => {
    const answers = new Map<number, ReturnType<typeof deferred<GcodeInspectionReport>>>();
    const { store } = workspace({
      inspect_sliced_gcode: (args) => {
        if (!answers.size && args.buildVolume?.maxXMm === 130) return reply({ verdict: "FITS" });
        const d = deferred<GcodeInspectionReport>();
        answers.set(args.buildVolume!.maxXMm, d);
        return d.promise;
      },
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().checkGcode();
    const first = store.getState().choosePrinter("qidi-max4");
    const second = store.getState().choosePrinter("qidi-q2");
    answers.get(270)!.resolve(reply({ verdict: "FITS" }));
    answers.get(390)!.resolve(reply({ verdict: "EXCEEDS" }));
    await Promise.all([first, second]);
    const s = store.getState();
    expect([s.printer.id, s.reportPrinterId, s.report?.fit?.verdict]).toEqual(["qidi-q2", "qidi-q2", "FITS"]);
  });
});

describe("the layer view and the filament settings", () => {
  it("keeps the chosen layer within the toolpath's layers", async () => {
    const { store } = workspace({
      inspect_sliced_gcode: reply(),
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().checkGcode();
    store.getState().stepLayer(5);
    expect(store.getState().layer).toBe(1);
    store.getState().setLayer(-3);
    expect(store.getState().layer).toBe(0);
  });

  it("stores a valid setting, drops the file's value for that field and refuses the rest unstored", async () => {
    const { store, storage } = workspace({
      inspect_sliced_gcode: reply({
        settings: [
          { key: "filament_diameter", rawValue: "2.85" },
          { key: "filament_density", rawValue: "1.27" },
        ],
      }),
      load_gcode_toolpath: toolpathBuffer(twoLayers),
    });
    await store.getState().checkGcode();
    for (const typed of ["abc", "0.2", "99"])
      expect(store.getState().editFilament("diameterMm", typed)).toBe(false);
    expect(store.getState().fieldErrors.diameterMm).toBe("Filament diameter must be 0.5–5 mm.");
    expect(storage.items.size).toBe(0);
    expect(store.getState().editFilament("diameterMm", "1.75")).toBe(true);
    const s = store.getState();
    expect(s.fieldErrors).toEqual({});
    expect(s.fromFile).toEqual({ diameterMm: null, densityGcm3: 1.27 });
    expect(JSON.parse(storage.items.get("quorvex.threed.filament")!)).toEqual({
      diameterMm: 1.75,
      densityGcm3: 1.24,
      pricePerKg: 0,
    });
  });
});
