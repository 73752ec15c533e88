import { describe, expect, it } from "vitest";
import type { DesignState, Mask } from "./document";
import { newDesignState } from "./document";
import { undo } from "./history";
import { addText, updateLayer } from "./operations";
import type { TypingRun } from "./properties";
import {
  presetActive,
  readOutlineWidth,
  revealOf,
  tonalPresets,
  typeInto,
  withMaskShape,
  withReveal,
} from "./properties";

const withText = (): DesignState => {
  const r = addText(newDesignState(), { widthMm: 100, heightMm: 100 }, { text: "x" });
  const doc = r.state.doc;
  const objects = doc.objects.map((o) => ({ ...o, id: "t1", text: "" }));
  return { ...r.state, doc: { ...doc, objects, selectedIds: ["t1"] }, past: [], future: [] };
};

/** Types `text` one character at a time into layer t1's content, as the field's change events do. */
function typeChars(state: DesignState, text: string, run: TypingRun, key = "t1-content") {
  let s = state;
  let r = run;
  const layer = () => s.doc.objects.find((o) => o.id === "t1") as { text: string };
  for (const ch of text) {
    const next = updateLayer(s, "t1", { text: layer().text + ch }).state.doc;
    ({ state: s, run: r } = typeInto(s, next, key, r));
  }
  return { state: s, run: r };
}

describe("typing in a text field", () => {
  it("makes a 40-character caption one undo step, which undo takes back whole", () => {
    const start = withText();
    const { state } = typeChars(start, "A caption of exactly forty characters!!!", null);
    expect(state.past).toHaveLength(1);
    const back = undo(state);
    expect(back.ok && (back.state.doc.objects[0] as { text: string }).text).toBe("");
  });

  it.each([
    ["another edit in between", (s: DesignState) => updateLayer(s, "t1", { opacity: 0.5 }).state, 3],
    ["an undo in between", (s: DesignState) => (undo(s) as { state: DesignState }).state, 1],
  ])("starts a new step after %s", (_name, between, steps) => {
    const first = typeChars(withText(), "abc", null);
    const { state } = typeChars(between(first.state), "def", first.run);
    expect(state.past).toHaveLength(steps);
  });

  it("starts a new step in another field, and none when typing returns to where it began", () => {
    const first = typeChars(withText(), "ab", null);
    const other = typeChars(first.state, "c", first.run, "t1-other");
    expect(other.state.past).toHaveLength(2);
    const back = typeInto(
      first.state,
      updateLayer(first.state, "t1", { text: "" }).state.doc,
      "t1-content",
      first.run,
    );
    expect(back.state.past).toHaveLength(0);
    expect(back.run).toBeNull();
  });
});

describe("tonal presets", () => {
  it.each([
    [{ brightness: 1, contrast: 1, saturation: 1 }, ["neutral"]],
    [{ brightness: 1, contrast: 1.05, saturation: 0 }, ["monochrome"]],
    [{ brightness: 1, contrast: 1.05, saturation: 0.01 }, []],
    [undefined, []],
  ])("%j makes %j active", (adjustments, active) => {
    expect(tonalPresets.filter((p) => presetActive(p, adjustments)).map((p) => p.id)).toEqual(active);
  });
});

describe("mask controls", () => {
  const uniform: Mask = { enabled: true, inverted: true, density: 0.25 };
  it.each([
    [
      "uniform to ellipse turns inversion off, inset 0",
      uniform,
      "ellipse",
      { enabled: true, inverted: false, density: 0.25, mode: "ellipse", inset: 0 },
    ],
    [
      "a shape keeps its inset",
      { ...uniform, inverted: false, mode: "ellipse", inset: 0.2 },
      "rounded-rect",
      { enabled: true, inverted: false, density: 0.25, mode: "rounded-rect", inset: 0.2 },
    ],
    ["whole layer drops the shape", { ...uniform, mode: "ellipse", inset: 0.2 }, "uniform", uniform],
  ] as const)("%s", (_n, mask, shape, expected) => {
    expect(withMaskShape(mask as Mask, shape)).toEqual(expected);
  });

  it.each([
    [{ enabled: true, inverted: false, density: 0.3 }, 0.3, 0.8, 0.8],
    [{ enabled: true, inverted: true, density: 0.3 }, 0.7, 0.8, 0.2],
  ])("reveal of %j shows %s; revealing %s sets density %s", (mask, shown, reveal, density) => {
    expect(revealOf(mask)).toBeCloseTo(shown);
    expect(withReveal(mask, reveal).density).toBeCloseTo(density);
  });
});

describe("an outline width typed in millimetres", () => {
  it.each([
    ["", "Type an outline width in millimetres"],
    ["   ", "Type an outline width in millimetres"],
    ["abc", "The outline width is not a number"],
    ["1e2", "The outline width is not a number"],
    ["1,5", "The outline width is not a number"],
    ["0", "The outline width must be more than 0 mm"],
    ["-2", "The outline width must be more than 0 mm"],
    ["50.5", "The outline width must be at most 50 mm"],
    ["50", 50],
    [" 0.25 ", 0.25],
  ])("%j gives %j", (text, expected) => {
    const r = readOutlineWidth(text);
    expect(r.ok ? r.widthMm : r.message).toBe(expected);
  });
});
