// The sublimation studio's planning choices and its preflight. Nothing here knows a sublimation
// printer, paper or profile: the choices are kept on screen only, and the preflight never reads
// ready because no printer state can be verified.
import type { ArtworkRecord } from "../../api/records.gen";

export const noProduct = "Not selected · choose a product";
export const products = [
  noProduct,
  "11 oz Ceramic Mug",
  "Polyester Shirt",
  "Coaster",
  "Metal Photo Panel",
  "Custom blank · user configured",
] as const;
export const temporaryPaper = "Sublimation paper · temporary selection";
export const papers = [temporaryPaper, "Not selected"] as const;
export const noProfile = "Not assigned";
export const outputProfiles = [noProfile, "User-configured profile placeholder"] as const;
export const qualities = [
  "High Quality · planning only",
  "Standard · planning only",
  "Draft · planning only",
] as const;
export const colourModes = ["Vivid", "Accurate / Photographic", "Grayscale", "Spot Color"] as const;

/** A preflight row: passed, failed, or not known (✓, !, ?). */
export type CheckState = "PASS" | "FAIL" | "UNKNOWN";
export type CheckRow = { state: CheckState; label: string; detail: string };
export const checkSymbol: Record<CheckState, string> = { PASS: "✓", FAIL: "!", UNKNOWN: "?" };

export type SublimationChoices = {
  artwork: Pick<ArtworkRecord, "fileName"> | null;
  product: string;
  paper: string;
  outputProfile: string;
  mirror: boolean;
};

export function sublimationPreflight(c: SublimationChoices): CheckRow[] {
  const chosen = c.product !== noProduct;
  const paperKnown = c.paper !== temporaryPaper && c.paper !== "Not selected";
  const profiled = c.outputProfile !== noProfile;
  return [
    {
      state: c.artwork ? "PASS" : "FAIL",
      label: "Artwork selected",
      detail: c.artwork ? c.artwork.fileName : "Import or select artwork",
    },
    {
      state: chosen ? "PASS" : "UNKNOWN",
      label: "Product profile selected",
      detail: chosen ? c.product : "Not known until a product is chosen",
    },
    {
      state: c.mirror ? "PASS" : "FAIL",
      label: "Transfer mirror enabled",
      detail: c.mirror
        ? "Pressed orientation will read normally"
        : "Most transfer workflows require mirroring",
    },
    {
      state: paperKnown ? "PASS" : "UNKNOWN",
      label: "Transfer paper identified",
      detail: c.paper,
    },
    {
      state: profiled ? "PASS" : "UNKNOWN",
      label: "Output ICC assigned",
      detail: profiled ? c.outputProfile : "No measured or configured profile",
    },
    {
      state: "UNKNOWN",
      label: "Printer state verified",
      detail: "No live sublimation printer state available",
    },
  ];
}

/** Every row must pass; the printer row never can, so this is never ready today. */
export const preflightReady = (rows: readonly CheckRow[]) => rows.every((r) => r.state === "PASS");

/** Copies: a whole number from 1; anything else keeps the last good value. */
export function copiesFrom(text: string, previous: number): number {
  const v = Number(text);
  return text.trim() !== "" && Number.isInteger(v) && v >= 1 ? v : previous;
}

/** Spacing in millimetres, 0 or more; anything else keeps the last good value. */
export function spacingFrom(text: string, previous: number): number {
  const v = Number(text);
  return text.trim() !== "" && Number.isFinite(v) && v >= 0 ? v : previous;
}
