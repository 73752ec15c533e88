import { describe, expect, it } from "vitest";
import type { History } from "./history";
import { change, emptyHistory, redo, undo } from "./history";
import type { Placement } from "./placement";
import { defaultPlacement } from "./placement";
import type { PlateObject } from "./project";
import { readProject, writeProject } from "./project";

const t = (p: Partial<Placement> = {}): Placement => ({ ...defaultPlacement, x: 65, y: 65, z: 10, ...p });
const obj = (name: string, plate = 0, p: Partial<Placement> = {}): PlateObject => ({
  id: `id-${name}`,
  name,
  filePath: `/models/${name}`,
  plate,
  t: t(p),
});

describe("writing a project", () => {
  it("writes the printer and each model with 2-space indentation, ids left out", () => {
    const r = writeProject("qidi-x-plus", [obj("a.stl", 1, { rz: 45, sx: -1 })]);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.value).toBe(
      JSON.stringify(
        {
          kind: "quorvex-3d-project",
          version: 2,
          printerId: "qidi-x-plus",
          objects: [{ name: "a.stl", filePath: "/models/a.stl", plate: 1, t: t({ rz: 45, sx: -1 }) }],
        },
        null,
        2,
      ),
    );
    expect(r.value).toContain('\n  "kind"');
    expect(r.value).not.toContain("id-a.stl");
  });

  it.each<[string, Partial<Placement>, number, string]>([
    ["a NaN", { y: NaN }, 0, '"m.stl" has a position that is not a number'],
    ["an infinite turn", { rx: Infinity }, 0, '"m.stl" has a position that is not a number'],
    ["a scale of 0", { sy: 0 }, 0, '"m.stl" is scaled to nothing'],
    ["a scale of 0.00001", { sz: 0.00001 }, 0, '"m.stl" is scaled below 0.01% or above 1,000,000%'],
    ["a scale of −10001", { sx: -10001 }, 0, '"m.stl" is scaled below 0.01% or above 1,000,000%'],
    ["a position of 2·10⁹ mm", { x: 2e9 }, 0, '"m.stl" is more than 1,000 km from the plate'],
    ["plate 50", {}, 50, '"m.stl" is on a plate that does not exist'],
    ["plate 1.5", {}, 1.5, '"m.stl" is on a plate that does not exist'],
    ["plate −1", {}, -1, '"m.stl" is on a plate that does not exist'],
    [
      "a scale of 0 and a NaN: the first rule wins",
      { sx: 0, z: NaN },
      0,
      '"m.stl" has a position that is not a number',
    ],
  ])("refuses %s", (_, p, plate, reason) => {
    expect(writeProject("xyz-davinci-color-mini", [obj("ok.stl"), obj("m.stl", plate, p)])).toEqual({
      ok: false,
      error: `Not saved: ${reason}.`,
    });
  });

  it("keeps the scale limits themselves and a position of exactly 10⁹ mm", () => {
    expect(writeProject("p", [obj("m.stl", 49, { sx: 0.0001, sy: -10000, x: -1e9 })]).ok).toBe(true);
  });

  it("writes back the entries left out, unchanged, after the placed models", () => {
    const kept = { name: "gone.stl", filePath: "/mnt/usb/gone.stl", plate: 3, t: t(), note: "theirs" };
    const r = writeProject("p", [obj("a.stl")], [kept]);
    expect(r.ok && JSON.parse(r.value).objects).toEqual([
      { name: "a.stl", filePath: "/models/a.stl", plate: 0, t: t() },
      kept,
    ]);
  });
});

describe("reading a project", () => {
  const doc = (over: Record<string, unknown> = {}, entry: Record<string, unknown> = {}) =>
    JSON.stringify({
      kind: "quorvex-3d-project",
      version: 2,
      printerId: "qidi-q2",
      objects: [{ name: "a.stl", filePath: "/m/a.stl", plate: 2, t: t(), ...entry }],
      ...over,
    });

  it("reads what the writer wrote", () => {
    const written = writeProject("qidi-q2", [obj("a.stl", 2, { rx: 30 }), obj("b.obj", 0)]);
    const r = written.ok ? readProject(written.value) : null;
    expect(r?.ok && r.value.printerId).toBe("qidi-q2");
    expect(r?.ok && r.value.objects.map((o) => o.entry)).toEqual([
      { name: "a.stl", filePath: "/models/a.stl", plate: 2, t: t({ rx: 30 }) },
      { name: "b.obj", filePath: "/models/b.obj", plate: 0, t: t() },
    ]);
  });

  it("puts every model of a version-1 project on the first plate", () => {
    const r = readProject(doc({ version: 1 }));
    expect(r.ok && r.value.objects[0]!.entry.plate).toBe(0);
    expect(r.ok && r.value.objects[0]!.raw).toMatchObject({ plate: 0 });
  });

  it.each<[string, string, string]>([
    ["not JSON", "{kind:", "it is not JSON"],
    [
      "a NaN in the text",
      doc().replace('"x": 65', '"x": NaN').replace('"x":65', '"x":NaN'),
      "it is not JSON",
    ],
    ["JSON that is a list", "[]", "it has no project marker"],
    ["another kind", doc({ kind: "quorvex-2d-project" }), "it has no project marker"],
    ["version 3", doc({ version: 3 }), "version 3 is not one this app reads"],
    ["no version", doc({ version: undefined }), "version null is not one this app reads"],
    ["no objects", doc({ objects: undefined }), "the printer or model list is missing"],
    ["a printer id that is a number", doc({ printerId: 7 }), "the printer or model list is missing"],
    ["an entry without t", doc({}, { t: undefined }), "a model entry is incomplete"],
    ["an entry without a path", doc({}, { filePath: 3 }), "a model entry is incomplete"],
    ["an entry that is not an object", doc({ objects: [null] }), "a model entry is incomplete"],
    [
      "t missing a scale",
      doc({}, { t: { ...t(), sz: undefined } }),
      '"a.stl" has a position that is not a number',
    ],
    [
      "a position given as text",
      doc({}, { t: { ...t(), x: "65" } }),
      '"a.stl" has a position that is not a number',
    ],
    ["a scale of 0", doc({}, { t: t({ sx: 0 }) }), '"a.stl" is scaled to nothing'],
    [
      "a scale of 0.00001",
      doc({}, { t: t({ sx: 0.00001 }) }),
      '"a.stl" is scaled below 0.01% or above 1,000,000%',
    ],
    ["a position of 2·10⁹ mm", doc({}, { t: t({ z: 2e9 }) }), '"a.stl" is more than 1,000 km from the plate'],
    ["plate 50", doc({}, { plate: 50 }), '"a.stl" is on a plate that does not exist'],
    ["plate 1.5", doc({}, { plate: 1.5 }), '"a.stl" is on a plate that does not exist'],
    ["no plate in version 2", doc({}, { plate: undefined }), '"a.stl" is on a plate that does not exist'],
  ])("refuses %s", (_, text, reason) => {
    expect(readProject(text)).toEqual({ ok: false, error: `This is not a Quorvex 3D project: ${reason}.` });
  });
});

describe("the undo history", () => {
  const list = (...objs: PlateObject[]) => objs;

  it("keeps the 100 newest lists after 101 changes", () => {
    let h: History = emptyHistory;
    for (let i = 1; i <= 101; i++) h = change(h, list(obj(`${i}.stl`)));
    expect(h.past).toHaveLength(100);
    expect(h.past[0]).toEqual([obj("1.stl")]);
    expect(h.now).toEqual([obj("101.stl")]);
  });

  it("clears what could be redone when a new change comes", () => {
    const h = change(change(emptyHistory, [obj("a.stl")]), [obj("b.stl")]);
    const back = undo(h, 0)!.history;
    expect(back.future).toHaveLength(1);
    expect(change(back, [obj("c.stl")]).future).toEqual([]);
  });

  it.each<[string, PlateObject[], PlateObject[], number, number]>([
    [
      "to the lowest plate that changed",
      [obj("a", 2), obj("b", 4)],
      [obj("a", 2, { x: 1 }), obj("b", 4, { x: 1 })],
      0,
      2,
    ],
    [
      "staying where the change is",
      [obj("a", 2), obj("b", 4)],
      [obj("a", 2, { x: 1 }), obj("b", 4, { x: 1 })],
      4,
      4,
    ],
    ["to where a removed model was", [obj("a", 0), obj("b", 3)], [obj("a", 0)], 1, 3],
    ["to the plate a model left", [obj("a", 1)], [obj("a", 5)], 5, 5],
  ])("undo and redo switch %s", (_, before, after, plate, expected) => {
    const h = change(change(emptyHistory, before), after);
    const u = undo(h, plate)!;
    expect(u.history.now).toEqual(before);
    expect(u.plate).toBe(expected);
    const r = redo(u.history, plate)!;
    expect(r.history.now).toEqual(after);
    expect(r.plate).toBe(expected);
  });

  it("has nothing to undo or redo at the ends", () => {
    expect(undo(emptyHistory, 0)).toBeNull();
    expect(redo(change(emptyHistory, []), 0)).toBeNull();
  });
});
