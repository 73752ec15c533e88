// The Object tab's fields: one layer's box in the workspace unit, typed edits applied when a field is
// left, and flips of the selection. Each edit answers the design operation's result, or the error
// text of a field that does not read; an unchanged field is no edit at all.
import type { DesignState, Layer } from "../../model/design/document";
import { normaliseAngle } from "../../model/design/document";
import { commit } from "../../model/design/history";
import type { Area, DesignResult } from "../../model/design/operations";
import { moveLayer, resizeFromFields, rotateLayer } from "../../model/design/operations";
import { formatNumber } from "../../model/design/paths";
import type { Unit } from "./units";
import { formatLength, parseLength } from "./units";

export type FieldName = "x" | "y" | "w" | "h" | "rotation";
export type Fields = Record<FieldName, string>;

export function shownFields(layer: Layer, unit: Unit): Fields {
  const p = layer.placement;
  return {
    x: formatLength(p.xMm, unit),
    y: formatLength(p.yMm, unit),
    w: formatLength(p.widthMm, unit),
    h: formatLength(p.heightMm, unit),
    rotation: formatNumber(p.rotationDeg, 2),
  };
}

export type FieldEdit =
  { kind: "none" } | { kind: "error"; text: string } | { kind: "result"; result: DesignResult };

const lengthOf = (text: string, unit: Unit, label: string, allowNegative = false) =>
  parseLength(text, unit, { label, allowNegative, allowZero: allowNegative });

/** Whether a typed text says the same as the shown value: the same text or the same number. */
function unchanged(text: string, shown: string, unit: Unit | null): boolean {
  if (text.trim() === shown) return true;
  if (unit === null) return Number(text.trim()) === Number(shown) && text.trim() !== "";
  const a = parseLength(text, unit, { allowNegative: true, allowZero: true });
  const b = parseLength(shown, unit, { allowNegative: true, allowZero: true });
  return a.ok && b.ok && a.mm === b.mm;
}

const rotationPattern = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/** Applies the field the user left; `typed` holds every field's current text. */
export function applyField(
  state: DesignState,
  area: Area,
  layer: Layer,
  field: FieldName,
  typed: Fields,
  unit: Unit,
  lockAspect: boolean,
): FieldEdit {
  const shown = shownFields(layer, unit);
  const text = typed[field];
  if (unchanged(text, shown[field], field === "rotation" ? null : unit)) return { kind: "none" };
  const p = layer.placement;
  if (field === "x" || field === "y") {
    const v = lengthOf(text, unit, field === "x" ? "X" : "Y", true);
    if (!v.ok) return { kind: "error", text: v.error };
    const x = field === "x" ? v.mm! : p.xMm;
    const y = field === "y" ? v.mm! : p.yMm;
    return { kind: "result", result: moveLayer(state, area, layer.id, x, y, { snap: false }) };
  }
  if (field === "w" || field === "h") {
    let w = p.widthMm;
    let h = p.heightMm;
    if (lockAspect) {
      const v = lengthOf(text, unit, field === "w" ? "Width" : "Height");
      if (!v.ok) return { kind: "error", text: v.error };
      if (field === "w") {
        w = v.mm!;
        h = (p.heightMm * w) / p.widthMm;
      } else {
        h = v.mm!;
        w = (p.widthMm * h) / p.heightMm;
      }
    } else {
      const a = lengthOf(typed.w, unit, "Width");
      if (!a.ok) return { kind: "error", text: a.error };
      const b = lengthOf(typed.h, unit, "Height");
      if (!b.ok) return { kind: "error", text: b.error };
      w = unchanged(typed.w, shown.w, unit) ? p.widthMm : a.mm!;
      h = unchanged(typed.h, shown.h, unit) ? p.heightMm : b.mm!;
    }
    return { kind: "result", result: resizeFromFields(state, area, layer.id, w, h) };
  }
  const trimmed = text.trim();
  if (!rotationPattern.test(trimmed))
    return { kind: "error", text: `Rotation “${trimmed}” is not a number of degrees.` };
  return { kind: "result", result: rotateLayer(state, layer.id, Number(trimmed)) };
}

/** Flips every selected layer about its own centre in one undo step; locked ones are named. */
export function flipSelection(
  state: DesignState,
  isLocked: (layer: Layer) => boolean,
  axis: "horizontal" | "vertical",
): { state: DesignState; warnings: string[] } {
  const chosen = new Set(state.doc.selectedIds);
  const warnings: string[] = [];
  const objects = state.doc.objects.map((o) => {
    if (!chosen.has(o.id)) return o;
    if (isLocked(o)) {
      warnings.push(`“${o.name}” is locked and was not flipped. Unlock it first.`);
      return o;
    }
    const r = o.placement.rotationDeg;
    const rotationDeg = normaliseAngle(axis === "horizontal" ? -r : 180 - r);
    return { ...o, placement: { ...o.placement, rotationDeg, mirrored: !o.placement.mirrored } };
  });
  return { state: commit(state, { ...state.doc, objects }), warnings };
}
