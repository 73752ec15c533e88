// The selected layer's properties: the tonal presets and which one is active, the mask controls'
// arithmetic, and how typing in a text field becomes one undo step.
import type { Adjustments, DesignDoc, DesignState, Layer, Mask } from "./document";
import { commit, sameDoc } from "./history";
import { readPlain } from "./numberField";

export type TonalPreset = Adjustments & { id: string; name: string; description: string };

export const tonalPresets: readonly TonalPreset[] = [
  {
    id: "neutral",
    name: "Neutral",
    brightness: 1,
    contrast: 1,
    saturation: 1,
    description: "Reset tonal changes while keeping the adjustment controls available.",
  },
  {
    id: "print-clarity",
    name: "Print clarity",
    brightness: 1.02,
    contrast: 1.08,
    saturation: 1.05,
    description: "A restrained contrast and colour lift for artwork that looks flat at print size.",
  },
  {
    id: "dark-garment",
    name: "Dark garment lift",
    brightness: 1.08,
    contrast: 1.1,
    saturation: 1.06,
    description: "Raises midtone visibility for proofing artwork intended for a dark blank.",
  },
  {
    id: "soft-vintage",
    name: "Soft vintage",
    brightness: 1.03,
    contrast: 0.9,
    saturation: 0.78,
    description: "Reduces contrast and saturation without permanently changing the source.",
  },
  {
    id: "monochrome",
    name: "Monochrome",
    brightness: 1,
    contrast: 1.05,
    saturation: 0,
    description: "Removes colour while preserving the original layer for later restoration.",
  },
];

export const neutralAdjustments: Adjustments = { brightness: 1, contrast: 1, saturation: 1 };

export const adjustmentsOf = (p: Adjustments): Adjustments => ({
  brightness: p.brightness,
  contrast: p.contrast,
  saturation: p.saturation,
});

/** A preset is active when all three values equal the layer's. */
export const presetActive = (p: Adjustments, a: Adjustments | undefined): boolean =>
  !!a && a.brightness === p.brightness && a.contrast === p.contrast && a.saturation === p.saturation;

// ---- masks ----------------------------------------------------------------------------------

export const newUniformMask: Mask = { enabled: true, inverted: false, density: 1 };

export type MaskShape = "uniform" | "ellipse" | "rounded-rect";

export const maskShapeOf = (m: Mask): MaskShape => m.mode ?? "uniform";

/** A shape turns inversion off and keeps the inset (0 when there was none); uniform drops both. */
export function withMaskShape(m: Mask, shape: MaskShape): Mask {
  const rest: Mask = { ...m };
  delete rest.mode;
  delete rest.inset;
  if (shape === "uniform") return rest;
  return { ...rest, inverted: false, mode: shape, inset: m.inset ?? 0 };
}

/** The share of the layer the mask lets through, as the "Reveal" slider shows it. */
export const revealOf = (m: Mask): number => (m.inverted ? 1 - m.density : m.density);

export const withReveal = (m: Mask, reveal: number): Mask => {
  const r = Math.min(1, Math.max(0, reveal));
  return { ...m, density: m.inverted ? 1 - r : r };
};

// ---- typing ---------------------------------------------------------------------------------

/**
 * A run of typing in one field of one layer: `key` names the field and layer, `after` is the
 * document the last keystroke left and `depth` the undo steps then. While nothing else has changed the design since (the current
 * document is still that one), the next keystroke replaces it instead of adding an undo step, so a
 * typed caption is one step however long it is.
 */
export type TypingRun = { key: string; after: DesignDoc; depth: number } | null;

export function typeInto(
  state: DesignState,
  next: DesignDoc,
  key: string,
  run: TypingRun,
): { state: DesignState; run: TypingRun } {
  const continuing =
    run &&
    run.key === key &&
    run.after === state.doc &&
    !state.gestureBase &&
    state.past.length === run.depth;
  if (!continuing) {
    const s = commit(state, next);
    return { state: s, run: s === state ? run : { key, after: s.doc, depth: s.past.length } };
  }
  const before = state.past[state.past.length - 1]!;
  if (sameDoc(next, before)) {
    // Typed back to where the run began: the run's step goes, as if nothing had been typed.
    return { state: { ...state, doc: before, past: state.past.slice(0, -1), future: [] }, run: null };
  }
  return { state: { ...state, doc: next, future: [] }, run: { key, after: next, depth: run.depth } };
}

/** The key of a typing run in `field` of `layer`. */
export const typingKey = (layer: Layer, field: string): string => `${layer.id}\u0000${field}`;

// ---- a path's outline -----------------------------------------------------------------------

export const maxOutlineMm = 50;

/** A typed outline width in millimetres, or the sentence saying what is wrong with it. */
export function readOutlineWidth(
  text: string,
): { ok: true; widthMm: number } | { ok: false; message: string } {
  if (text.trim() === "") return { ok: false, message: "Type an outline width in millimetres" };
  const v = readPlain(text);
  if (v === null) return { ok: false, message: "The outline width is not a number" };
  if (v <= 0) return { ok: false, message: "The outline width must be more than 0 mm" };
  if (v > maxOutlineMm) return { ok: false, message: "The outline width must be at most 50 mm" };
  return { ok: true, widthMm: v };
}
