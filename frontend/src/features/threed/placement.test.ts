import { describe, expect, it } from "vitest";
import { findPrinter } from "./catalogue";
import { boxMesh } from "./fixtures";
import type { Placement, Vec3 } from "./placement";
import {
  centre,
  defaultPlacement,
  drop,
  extentOf,
  keepWhereItWas,
  layFlat,
  meshCentre,
  mirror,
  overhangArea,
  overhangText,
  placementMatrix,
  placementProblems,
  rotation,
  transformPoint,
} from "./placement";

const davinci = findPrinter("xyz-davinci-color-mini")!;
const racer = findPrinter("flsun-super-racer")!;

const at = (t: Partial<Placement>): Placement => ({ ...defaultPlacement, ...t });
const close = (a: number[], b: number[]) => a.forEach((v, i) => expect(v).toBeCloseTo(b[i]!, 9));

describe("the placement matrix", () => {
  const c30 = Math.cos(Math.PI / 6);
  // Written out by hand: column-major, the centre (1, 2, 3) taken off before turning and scaling.
  it.each<[string, Partial<Placement>, number[]]>([
    ["identity moved", { x: 10, y: 20, z: 30 }, [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 18, 27, 1]],
    ["a quarter turn about Z", { rz: 90 }, [0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, -1, -3, 1]],
    ["a quarter turn about X", { rx: 90 }, [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, -1, 3, -2, 1]],
    ["a quarter turn about Y", { ry: 90 }, [0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -3, -2, 1, 1]],
    ["scales per column", { sx: 2, sy: 3, sz: 4 }, [2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, -2, -6, -12, 1]],
    ["mirrored in X", { sx: -1 }, [-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -2, -3, 1]],
    [
      "30° about Z after 90° about X (Rz·Ry·Rx)",
      { rx: 90, rz: 30 },
      [c30, 0.5, 0, 0, 0, 0, 1, 0, 0.5, -c30, 0, 0, -(c30 + 1.5), -(0.5 - 3 * c30), -2, 1],
    ],
  ])("%s", (_, t, expected) => {
    close(placementMatrix(at(t), [1, 2, 3]), expected);
  });

  it("puts the mesh centre where the placement says", () => {
    const m = placementMatrix(
      at({ x: 5, y: 6, z: 7, rx: 17, ry: -40, rz: 123, sx: 2, sy: -1, sz: 0.5 }),
      [1, 2, 3],
    );
    close(transformPoint(m, 1, 2, 3), [5, 6, 7]);
  });
});

describe("extent and placement problems", () => {
  const cube20 = new Float32Array(boxMesh(0, 0, 0, 20, 20, 20));
  const wide = new Float32Array(boxMesh(0, 0, 0, 200, 20, 20));
  const place = (mesh: Float32Array, t: Partial<Placement>, printer = davinci) =>
    extentOf(mesh, placementMatrix(at(t), meshCentre(mesh)), printer);

  it.each<[string, Float32Array, Partial<Placement>, typeof davinci, string[]]>([
    ["a cube resting in the middle", cube20, { x: 65, y: 65, z: 10 }, davinci, []],
    ["a 200 mm model centred", wide, { x: 65, y: 65, z: 10 }, davinci, ["is 35.0 mm outside the plate in X"]],
    ["past the back edge", cube20, { x: 65, y: 125, z: 10 }, davinci, ["is 5.0 mm outside the plate in Y"]],
    ["within the tolerance", cube20, { x: 65, y: 120.009, z: 10.009 }, davinci, []],
    ["floating", cube20, { x: 65, y: 65, z: 12.5 }, davinci, ["floats 2.5 mm above the bed"]],
    ["sunk", cube20, { x: 65, y: 65, z: 7 }, davinci, ["goes 3.0 mm below the bed"]],
    ["too tall", cube20, { x: 65, y: 65, z: 70, sz: 7 }, davinci, ["is 10.0 mm too tall"]],
    ["centred on the round bed", cube20, { z: 10 }, racer, []],
    [
      "beyond the round bed's edge",
      cube20,
      { x: 130, z: 10 },
      racer,
      ["reaches 10.4 mm past the round bed's edge"],
    ],
    [
      "a corner over the round edge",
      wide,
      { y: 100, z: 10, sx: 1.2 },
      racer,
      ["reaches 32.8 mm past the round bed's edge"],
    ],
  ])("%s", (_, mesh, t, printer, problems) => {
    expect(placementProblems(place(mesh, t, printer), printer)).toEqual(problems);
  });

  it("measures the largest distance from the bed's centre and from the model's own middle", () => {
    const e = place(cube20, { x: 30, z: 10 }, racer);
    expect(e.maxRadius).toBeCloseTo(Math.hypot(40, 10), 5);
    expect(e.ownRadius).toBeCloseTo(Math.hypot(10, 10), 5);
  });

  it("drops onto the bed and centres on it", () => {
    const t = at({ x: 3, y: -40, z: 55, ry: 30 });
    const m = (p: Placement) => placementMatrix(p, meshCentre(wide));
    const dropped = drop(t, extentOf(wide, m(t), davinci));
    expect(extentOf(wide, m(dropped), davinci).min[2]).toBeCloseTo(0, 4);
    const centred = centre(dropped, extentOf(wide, m(dropped), davinci), davinci);
    const e = extentOf(wide, m(centred), davinci);
    expect((e.min[0] + e.max[0]) / 2).toBeCloseTo(65, 4);
    expect((e.min[1] + e.max[1]) / 2).toBeCloseTo(65, 4);
    expect(centred.z).toBe(dropped.z);
  });
});

describe("mirror", () => {
  const t = at({ rx: 10, ry: 20, rz: 30, sx: 1, sy: 2, sz: 3 });
  it.each<["X" | "Y" | "Z", Partial<Placement>]>([
    ["X", { sx: -1, ry: -20, rz: -30 }],
    ["Y", { sy: -2, rx: -10, rz: -30 }],
    ["Z", { sz: -3, rx: -10, ry: -20 }],
  ])("on %s negates the scale and the two crossing turns", (axis, changed) => {
    expect(mirror(t, axis)).toEqual({ ...t, ...changed });
  });

  it.each<["X" | "Y" | "Z", number]>([
    ["X", 0],
    ["Y", 1],
    ["Z", 2],
  ])("on %s reflects the placed model across the plane through its centre", (axis, a) => {
    const c: Vec3 = [5, 2, 1];
    const before = placementMatrix(t, c);
    const after = placementMatrix(mirror(t, axis), c);
    for (const p of [
      [9, 1, 0.5],
      [0, 4, 2],
      [3, -1, 7],
    ] as Vec3[]) {
      const was = transformPoint(before, ...p).map((v, i) => v - [t.x, t.y, t.z][i]!);
      const now = transformPoint(after, ...p).map((v, i) => v - [t.x, t.y, t.z][i]!);
      was[a] = -was[a]!;
      close(now, was);
    }
  });
});

describe("lay flat", () => {
  it.each<[string, Partial<Placement>, Vec3, Partial<Placement>]>([
    ["a face already pointing down", { rx: 0 }, [0, 0, -1], { rx: 0, ry: 0, rz: 0 }],
    ["a face pointing straight up", {}, [0, 0, 1], { rx: 180, ry: 0, rz: 0 }],
    ["a face pointing along +X", {}, [1, 0, 0], { rx: 0, ry: 90, rz: 0 }],
    ["a face pointing along +Y", {}, [0, 2, 0], { rx: -90, ry: 0, rz: 0 }],
  ])("%s", (_, t, normal, angles) => {
    const out = layFlat(at(t), normal);
    expect(out.rx).toBeCloseTo(angles.rx!, 9);
    expect(out.ry).toBeCloseTo(angles.ry!, 9);
    expect(out.rz).toBeCloseTo(angles.rz!, 9);
  });

  it("turns the clicked face of an already turned model to point down", () => {
    const t = at({ rx: 25, ry: -10, rz: 70, sx: 2 });
    const normal: Vec3 = [0.3, -0.5, 0.8];
    const out = layFlat(t, normal);
    // The same face's normal, carried by the change of rotation, now points straight down.
    const before = rotation(t.rx, t.ry, t.rz);
    const after = rotation(out.rx, out.ry, out.rz);
    const len = Math.hypot(...normal);
    const local = [0, 1, 2].map((j) => [0, 1, 2].reduce((s, i) => s + before[i]![j]! * normal[i]!, 0) / len);
    const world = after.map((row) => row[0] * local[0]! + row[1] * local[1]! + row[2] * local[2]!);
    close(world, [0, 0, -1]);
    expect(out.sx).toBe(2);
  });

  it("changes nothing for a normal of no length", () => {
    const t = at({ rx: 5 });
    expect(layFlat(t, [0, 0, 0])).toBe(t);
  });
});

it("keeps a part where it was when its mesh centre moves", () => {
  const t = at({ x: 50, y: 40, z: 10, rz: 90 });
  const old = placementMatrix(t, [5, 5, 5]);
  const kept = keepWhereItWas(t, old, [8, 5, 5]);
  close([kept.x, kept.y, kept.z], [50, 43, 10]);
  close(transformPoint(placementMatrix(kept, [8, 5, 5]), 0, 0, 0), transformPoint(old, 0, 0, 0));
});

describe("overhang area", () => {
  // A 60 × 50 slab, 5 mm thick, resting 20 mm up on a 10 × 10 stem: the slab's underside less
  // nothing is overhang (the stem's foot lies on the bed and the stem's sides are vertical).
  const slab = [...boxMesh(-5, -5, 0, 5, 5, 20), ...boxMesh(-30, -25, 20, 30, 25, 25)];
  const mesh = new Float32Array(slab);
  const total = 10 * 10 * 2 + 10 * 20 * 4 + 60 * 50 * 2 + (60 + 50) * 2 * 5;
  it.each<[string, Partial<Placement>]>([
    ["as built", { z: 12.5 }],
    ["mirrored in X", { z: 12.5, sx: -1 }],
    ["mirrored in Y and Z, turned upright again", { z: 12.5, sy: -1, sz: -1, rx: 180 }],
  ])("%s", (_, t) => {
    const area = overhangArea(mesh, placementMatrix(at(t), meshCentre(mesh)));
    expect(area.overhang).toBeCloseTo(3000, 3);
    expect(area.total).toBeCloseTo(total, 3);
    expect(overhangText({ overhang: area.overhang, total: 10000 })).toBe("30.0 cm² (30%)");
  });

  it("shows the figures in cm² and percent", () => {
    expect(overhangText({ overhang: 900, total: 3000 })).toBe("9.0 cm² (30%)");
    expect(overhangText({ overhang: 0, total: 0 })).toBe("0.0 cm² (0%)");
  });

  it("counts nothing on a mesh lying on the bed", () => {
    const cube = new Float32Array(boxMesh(0, 0, 0, 10, 10, 10));
    expect(overhangArea(cube, placementMatrix(at({ z: 5 }), meshCentre(cube))).overhang).toBe(0);
  });
});
