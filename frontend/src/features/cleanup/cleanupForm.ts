// The background clean-up form: its defaults (film printing is framed as knocking a black box and
// white haze out of artwork), the colour rule, when it may apply and the operations it sends.
import type { ArtworkProcessOps } from "../../api/records.gen";

export type TargetKind = "AUTO_EDGE" | "WHITE" | "COLOR";

export type CleanupForm = {
  removeBackground: boolean;
  targetKind: TargetKind;
  colorHex: string;
  tolerance: number;
  featherPx: number;
  defringe: boolean;
  autoTrim: boolean;
  edgeConnectedOnly: boolean;
  unmixEdges: boolean;
};

export function cleanupDefaults(dtf: boolean): CleanupForm {
  return {
    removeBackground: true,
    targetKind: dtf ? "COLOR" : "WHITE",
    colorHex: dtf ? "#000000" : "#ffffff",
    tolerance: dtf ? 18 : 12,
    featherPx: 0,
    defringe: dtf,
    autoTrim: true,
    edgeConnectedOnly: false,
    unmixEdges: true,
  };
}

export const garmentColours = ["#17191d", "#ffffff", "#b7192f", "#174f8a", "#d5b48c"] as const;

/** Six hex digits, with or without "#", around spaces: "#" and lower case; anything else null. */
export function normaliseHex(text: string): string | null {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  return m ? `#${m[1]!.toLowerCase()}` : null;
}

export const colourMessage = "Enter a colour as #rrggbb (6 hex digits).";
export const nothingOnMessage = "Enable at least one operation (removal, feather, defringe or trim)";

export function validationMessage(f: CleanupForm): string | null {
  return f.removeBackground && f.targetKind === "COLOR" && normaliseHex(f.colorHex) === null
    ? colourMessage
    : null;
}

const anyOperation = (f: CleanupForm) => f.removeBackground || f.featherPx > 0 || f.defringe || f.autoTrim;

export const canApply = (f: CleanupForm): boolean => anyOperation(f) && validationMessage(f) === null;

/** Why Apply is disabled, or undefined when it is not (while processing it just waits). */
export function applyTitle(f: CleanupForm): string | undefined {
  return validationMessage(f) ?? (anyOperation(f) ? undefined : nothingOnMessage);
}

/** Raising the feather from 0 with a removal on brings back background pixels: defringe them too. */
export function withFeather(f: CleanupForm, featherPx: number): CleanupForm {
  const turnOn = f.featherPx === 0 && featherPx > 0 && f.removeBackground;
  return { ...f, featherPx, ...(turnOn && { defringe: true }) };
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Number.isFinite(v) ? v : lo));

/** The operations to send, or null when the form cannot apply (an invalid colour never leaves). */
export function buildOps(f: CleanupForm): ArtworkProcessOps | null {
  if (!canApply(f)) return null;
  const removal: ArtworkProcessOps["removeBackground"] = !f.removeBackground
    ? null
    : f.targetKind === "COLOR"
      ? { kind: "COLOR", hex: normaliseHex(f.colorHex)! }
      : { kind: f.targetKind };
  return {
    removeBackground: removal,
    tolerance: clamp(f.tolerance, 0, 100),
    featherPx: Math.round(clamp(f.featherPx, 0, 10)),
    defringe: f.defringe,
    autoTrim: f.autoTrim,
    unmixEdges: f.removeBackground && f.unmixEdges,
    edgeConnectedOnly: f.removeBackground && f.edgeConnectedOnly,
    protectPureWhite: false,
  };
}
