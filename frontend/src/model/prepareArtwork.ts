// The Prepare artwork screen's own rules: file sizes, the Improve for Print status chip and switch
// defaults, when a prepared copy went stale and what its hand-off footer says, the cutting-vinyl
// mats with their fit verdicts and mirror advice, and the installed-programs lines.
import type { HandoffState, PrepFinding } from "./printPrep";
import { thisMachine } from "./platformText";
import { lengthText, sizeText, type Unit } from "./units";

export function fileSizeText(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 1024) return `${Math.max(0, Math.round(bytes || 0))} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let n = bytes / 1024;
  let k = 0;
  while (n >= 1024 && k < units.length - 1) {
    n /= 1024;
    k++;
  }
  return `${n >= 100 ? n.toFixed(0) : n.toFixed(1)} ${units[k]}`;
}

/** The first 16 hex digits of a checksum with an ellipsis. */
export const shortChecksum = (sha: string): string => (sha.length > 16 ? `${sha.slice(0, 16)}…` : sha);

export function statusChipText(findings: readonly Pick<PrepFinding, "tone">[]): string {
  const actions = findings.filter((f) => f.tone === "ACTION").length;
  if (actions > 0) return `! ${actions} ${actions === 1 ? "action" : "actions"}`;
  const reviews = findings.filter((f) => f.tone === "REVIEW").length;
  if (reviews > 0) return `i ${reviews} to review`;
  const passed = findings.length;
  return `✓ ${passed} ${passed === 1 ? "check" : "checks"} passed`;
}

export type PrepSwitches = {
  edgeBackground: boolean;
  resample: boolean;
  knockOut: boolean;
  protectWhite: boolean;
};

/** The Improve for Print switches as they start for an artwork, reset whenever their inputs change. */
export function switchDefaults(i: {
  suggestBackgroundCleanup: boolean;
  grade: string;
  whiteInPlay: boolean;
  pureWhitePx: number;
  hasAlpha: boolean;
}): PrepSwitches {
  return {
    edgeBackground: i.suggestBackgroundCleanup,
    resample: i.grade === "USABLE",
    knockOut: false,
    protectWhite: i.whiteInPlay && i.pureWhitePx > 0 && (i.hasAlpha || i.suggestBackgroundCleanup),
  };
}

/** A finished Improve for Print pass, kept per prepared artwork. */
export type PrepSession = {
  artworkId: string;
  beforeArtworkId: string;
  needsAttention: boolean;
  actions: string[];
  placedWidthMm: number;
  placedHeightMm: number;
  sourceDpi: number | null;
  gradeLabel: string;
  settingsKey: string;
  checks: string[];
};

export type Staleness = { stale: boolean; sizeChanged: boolean; settingsChanged: boolean };

const sizeTolerance = 0.01;

export function staleness(
  session: Pick<PrepSession, "placedWidthMm" | "placedHeightMm" | "settingsKey">,
  placement: { widthMm: number; heightMm: number } | null,
  settingsKey: string,
): Staleness {
  const sizeChanged =
    !placement ||
    Math.abs(placement.widthMm - session.placedWidthMm) > sizeTolerance ||
    Math.abs(placement.heightMm - session.placedHeightMm) > sizeTolerance;
  const settingsChanged = settingsKey !== session.settingsKey;
  return { stale: sizeChanged || settingsChanged, sizeChanged, settingsChanged };
}

const handoffGuard =
  "Quorvex will not label this copy ready until both measured and human checks are current.";

export function handoffFooter(
  state: HandoffState,
  s: { sizeChanged: boolean; settingsChanged: boolean; remaining: number },
): { title: string; detail: string } {
  switch (state) {
    case "READY":
      return {
        title: "Production review complete",
        detail: "This copy passed the current measured checks and all operator items are signed off.",
      };
    case "STALE":
      return {
        title: "Preparation is out of date",
        detail:
          s.sizeChanged && s.settingsChanged
            ? "The placed size and production settings changed after review. Run preparation again with the current setup."
            : s.sizeChanged
              ? "The placed size changed after review. Run preparation again at the current size."
              : "The printer, garment, underbase or quality setting changed after review. Run preparation again with the current setup.",
      };
    case "NEEDS_ATTENTION":
      return { title: "Resolve the unfinished automatic step", detail: handoffGuard };
    case "OPERATOR_REVIEW":
      return {
        title: `${s.remaining} operator review ${s.remaining === 1 ? "item" : "items"} remaining`,
        detail: handoffGuard,
      };
    case "NOT_RUN":
      return { title: "Run preparation before production handoff", detail: handoffGuard };
  }
}

/** The closing sentence of a pass's result box. */
export const originalDetailText = (label: string, sourceDpi: number | null): string =>
  `Original detail: ${label}.` +
  (sourceDpi !== null && sourceDpi < 300
    ? " The prepared file may contain 300-DPI pixel dimensions, but resampling did not add source detail."
    : " No resolution enlargement was needed.");

// --- cutting vinyl ------------------------------------------------------------------------------

export type Mat = { id: string; name: string; widthMm: number; heightMm: number };
export const mats: readonly Mat[] = [
  { id: "12x12", name: '12" × 12"', widthMm: 305, heightMm: 305 },
  { id: "12x24", name: '12" × 24"', widthMm: 305, heightMm: 610 },
  { id: "12x12-joy", name: 'Joy 4.5" × 12"', widthMm: 114, heightMm: 305 },
  { id: "roll-15", name: 'Roll, 15" wide', widthMm: 381, heightMm: 3000 },
];

export type VinylMaterial = "HTV" | "ADHESIVE" | "PRINTABLE";
export const vinylMaterials: readonly { id: VinylMaterial; name: string }[] = [
  { id: "HTV", name: "Heat-transfer vinyl (HTV)" },
  { id: "ADHESIVE", name: "Adhesive / sticker vinyl" },
  { id: "PRINTABLE", name: "Printable vinyl (print then contour-cut)" },
];

export function mirrorAdvice(m: VinylMaterial): { mirror: boolean; badge: string; text: string } {
  switch (m) {
    case "HTV":
      return {
        mirror: true,
        badge: "MIRROR THIS",
        text: "MIRRORED, because heat-transfer vinyl is cut through the back with the carrier sheet on top. An unmirrored HTV cut presses on backwards and the garment is spent.",
      };
    case "ADHESIVE":
      return {
        mirror: false,
        badge: "DO NOT MIRROR",
        text: "NOT mirrored: adhesive vinyl is cut face-up and applied face-up. Mirroring it would apply the design backwards.",
      };
    case "PRINTABLE":
      return {
        mirror: false,
        badge: "DO NOT MIRROR",
        text: "NOT mirrored: printable vinyl is printed face-up and contour-cut face-up.",
      };
  }
}

export type CutSize = {
  widthMm: number;
  heightMm: number;
  measured: boolean;
  source: "PLACEMENT" | "FILE";
  note: string;
};

/** The size a vinyl cut is judged at: the placement when it has one, else the file's own size. */
export function cutSize(
  art: { widthPx: number; heightPx: number; dpiX: number; dpiY: number; dpiAssumed: boolean },
  placement: { widthMm: number; heightMm: number } | null,
): CutSize {
  if (placement && placement.widthMm > 0 && placement.heightMm > 0)
    return {
      widthMm: placement.widthMm,
      heightMm: placement.heightMm,
      measured: true,
      source: "PLACEMENT",
      note: "The size you placed it at.",
    };
  const widthMm = art.dpiX > 0 ? (art.widthPx / art.dpiX) * 25.4 : Number.NaN;
  const heightMm = art.dpiY > 0 ? (art.heightPx / art.dpiY) * 25.4 : Number.NaN;
  const dpi = Math.round(art.dpiX);
  if (art.dpiAssumed)
    return {
      widthMm,
      heightMm,
      measured: false,
      source: "FILE",
      note: `The file carries no resolution, so this app assumed ${dpi} dpi to get a physical size. These millimetres are an assumption, and so is any answer computed from them — place the artwork at the size you want instead.`,
    };
  return {
    widthMm,
    heightMm,
    measured: true,
    source: "FILE",
    note: `The file's own size at its recorded ${dpi} dpi.`,
  };
}

export type MatVerdict = "FITS" | "EXCEEDS" | "CANNOT_BE_VERIFIED";
export const matCaveats = [
  "Mat sizes here are trade names, not measured cutting fields. A machine will not cut to the very edge of its mat, so a design that fits by these numbers can still run out of room.",
  "No allowance is made for the weed box, which is added outside the design and makes the cut area larger than the artwork.",
] as const;

const usable = (n: number) => Number.isFinite(n) && n > 0;

export function matFit(
  design: { widthMm: number; heightMm: number; measured: boolean },
  mat: { widthMm: number; heightMm: number },
  unit: Unit,
): { verdict: MatVerdict; headline: string; lines: string[]; caveats: string[] } {
  const { widthMm: w, heightMm: h } = design;
  const { widthMm: W, heightMm: H } = mat;
  if (![w, h, W, H].every(usable))
    return {
      verdict: "CANNOT_BE_VERIFIED",
      headline: "Cannot say — see below.",
      lines: [],
      caveats: [
        "The design's size or the mat's is not a usable number, so no fit answer is available. This is not a pass.",
        ...matCaveats,
      ],
    };
  const fits = design.measured
    ? "Fits this mat."
    : "Fits — but on an assumed size, so this is not a measurement.";
  if (w <= W && h <= H) return { verdict: "FITS", headline: fits, lines: [], caveats: [...matCaveats] };
  if (h <= W && w <= H)
    return {
      verdict: "FITS",
      headline: fits,
      lines: [],
      caveats: ["Fits only when turned 90° on the mat.", ...matCaveats],
    };
  const d = sizeText(w, h, unit);
  const m = sizeText(W, H, unit);
  const lines: string[] = [];
  if (w > W) lines.push(`Too wide by ${lengthText(w - W, unit)} — ${d} against ${m}.`);
  if (h > H) lines.push(`Too tall by ${lengthText(h - H, unit)} — ${d} against ${m}.`);
  return { verdict: "EXCEEDS", headline: "Does not fit this mat.", lines, caveats: [...matCaveats] };
}

// --- programs on this machine -------------------------------------------------------------------

export type KnownApp = {
  id: string;
  displayName: string;
  installedPath?: string | null;
  handsOffNote: string;
};

/** The installed programs by name, and the line about the ones that are not here. */
export function externalAppsSummary(apps: readonly KnownApp[], machine = thisMachine) {
  const installed = apps
    .filter((a) => a.installedPath !== null && a.installedPath !== undefined)
    .sort((a, b) => a.displayName.localeCompare(b.displayName));
  const missing = apps.length - installed.length;
  let line: string | null = null;
  if (installed.length === 0)
    line = `None of the ${apps.length} programs this app knows how to find are on ${machine}. That says nothing about software it has no way to look for.`;
  else if (missing > 0)
    line =
      missing === 1
        ? `1 more program is known to this app and not on ${machine}.`
        : `${missing} more programs are known to this app and not on ${machine}.`;
  return { installed, line };
}
