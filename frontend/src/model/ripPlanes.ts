// The RIP plane view's rules: which draft picture each plane shows, what is missing before a draft
// can run, and the caption under the plane.
import type { Placement, PrintMode } from "./records";

type InkRole = "CYAN" | "MAGENTA" | "YELLOW" | "BLACK" | "WHITE" | "WHITE2" | "VARNISH" | "UNASSIGNED";

export type PlaneView = "WHITE" | "CMYK" | "HEIGHT" | "TOTAL";
export type DraftPictures = {
  previewWhite?: string | null;
  previewColor?: string | null;
  previewHeight?: string | null;
  previewTotal?: string | null;
};

export const planeChannels: Record<PlaneView, readonly InkRole[] | "ALL"> = {
  WHITE: ["WHITE"],
  CMYK: ["CYAN", "MAGENTA", "YELLOW", "BLACK"],
  HEIGHT: ["VARNISH"],
  TOTAL: "ALL",
};

/** The draft's picture for a plane; null without a draft or when the draft has no such picture. */
export function planePicture(view: PlaneView, draft: DraftPictures | null): string | null {
  if (!draft) return null;
  const path =
    view === "WHITE"
      ? draft.previewWhite
      : view === "CMYK"
        ? draft.previewColor
        : view === "HEIGHT"
          ? draft.previewHeight
          : draft.previewTotal;
  return path ? path : null;
}

/** What keeps a draft RIP from running, in the order the operator fixes it; null when nothing does. */
export function missingDraftInput(s: {
  selectedArtworkId: string | null;
  activePlatenId: string | null;
  placement: Placement | null;
  activeProfileId: string | null;
}): string | null {
  if (!s.selectedArtworkId) return "Select artwork first";
  if (!s.activePlatenId) return "No platen selected";
  if (!s.placement) return "Artwork is not placed";
  if (!s.activeProfileId) return "No printer profile selected";
  return null;
}

/** The stage's text when it shows no picture. */
export function stageText(s: { missing: string | null; running: boolean; hasDraft: boolean }): string {
  if (s.missing) return `Not ripped: ${s.missing.toLowerCase()}.`;
  if (s.running) return "Ripping draft…";
  if (s.hasDraft) return "This plane is not in the draft. Re-RIP to produce it.";
  return "Not ripped yet.";
}

/** The badge over a shown picture. */
export const stageBadge = (running: boolean, stale: boolean): string | null =>
  running ? "Updating…" : stale ? "Out of date" : null;

const totalInkMaxPct = 500;

type TextureLike = { source?: { kind?: string } | null; levels?: number } | null | undefined;

function textureSourceWording(texture: TextureLike): string {
  switch (texture?.source?.kind) {
    case "ARTWORK_LUMINANCE":
      return "the artwork's luminance";
    case "IMAGE":
      return "the texture image";
    case "BRUSH_MASK":
      return "the painted mask";
    default:
      return "the texture source";
  }
}

export type PlaneCaption = { title: string; what: string; whatNot: string };

export function planeCaption(view: PlaneView, texture: TextureLike): PlaneCaption {
  switch (view) {
    case "TOTAL":
      return {
        title: "Total ink",
        what: `Cyan + magenta + yellow + black + white asked for at each point, as greyscale: black is 0 %, white is ${totalInkMaxPct} %. White 2 is a copy of white and is not counted twice.`,
        whatNot:
          "Pre-halftone and uncalibrated. It shows how much ink the planes request, not how much any printer lays down.",
      };
    case "HEIGHT": {
      const levels = texture ? (texture.levels ?? 1) : 1;
      return {
        title: "Height map",
        what: `Black = no varnish, white = top level (${levels}). Quantized from ${textureSourceWording(texture)}.`,
        whatNot:
          "Advisory: actual height depends on varnish, passes and curing, which this app does not measure.",
      };
    }
    case "WHITE":
      return {
        title: "White plane",
        what: "The white underbase as greyscale, after density, gamma, the alpha gate, black knockout and any choke or spread. Black means no white ink.",
        whatNot:
          "Pre-halftone and not a film. It shows how much white is asked for, not the dots that will carry it.",
      };
    case "CMYK":
      return {
        title: "Colour planes",
        what: "A naive CMYK→RGB inversion of the pre-halftone colour planes — roughly, where ink is asked for and how much.",
        whatNot:
          "Not colour-managed and not a separation. It predicts coverage, not what any ink will look like once it is on fabric and cured.",
      };
  }
}

export const preHalftoneNote =
  "Every plane here is PRE-HALFTONE. The printer receives one bit per dot; these are the continuous-tone planes the screening is computed from. This app has never shown you the dots themselves.";

const channelName = (role: string) => {
  const words = role.toLowerCase().replace(/(\D)(\d)/, "$1 $2");
  return words.charAt(0).toUpperCase() + words.slice(1);
};

/** "Cyan 12.5 % · Magenta 3.0 % mean coverage" for the view's channels; null when none is in the draft. */
export function meanCoverageText(
  view: PlaneView,
  coverage: readonly { channel: string; coverage: number }[],
): string | null {
  const wanted = planeChannels[view];
  const shown = coverage.filter((c) => wanted === "ALL" || (wanted as readonly string[]).includes(c.channel));
  if (shown.length === 0) return null;
  return `${shown.map((c) => `${channelName(c.channel)} ${(c.coverage * 100).toFixed(1)} %`).join(" · ")} mean coverage`;
}

/** DTF prints mirrored on purpose; anywhere a placement's mirroring differs from that, the caption says so. */
export const mirroredAsPrinted = (placement: Placement | null, mode: PrintMode): boolean =>
  !!placement && placement.mirrored !== (mode === "DTF");

/** The caption's first line: title, then the draft's size, then the mirroring note. */
export function captionHeadline(
  view: PlaneView,
  texture: TextureLike,
  draft: { widthPx: number; heightPx: number } | null,
  mirrored: boolean,
): string {
  let text = planeCaption(view, texture).title;
  if (draft)
    text += ` · Draft preview — ripped at 180 dpi, not the job's raster · ${draft.widthPx} × ${draft.heightPx} px`;
  if (mirrored) text += " · Mirrored, as it will print";
  return text;
}
