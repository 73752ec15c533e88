// Print preparation: the grade of an artwork's own pixels per inch at its placed width, the
// correction plan and findings of the "Improve for Print" screen, the operator review list, the
// processing presets, and when a prepared copy may be handed to printing.
import { effectiveDpi } from "./units";

export const prepTargetDpi = 300;
export const prepFloorDpi = 150;
const tolerance = 0.000001;

export type ResolutionGrade = "UNKNOWN" | "TARGET" | "USABLE" | "LOW";
export type GradedResolution = { grade: ResolutionGrade; label: string; blocksHandoff: boolean };

export function gradeResolution(dpi: number | null | undefined): GradedResolution {
  if (dpi === null || dpi === undefined || !Number.isFinite(dpi) || !(dpi > 0))
    return { grade: "UNKNOWN", label: "Source detail not measured", blocksHandoff: true };
  const n = Math.round(dpi);
  if (dpi >= prepTargetDpi - tolerance)
    return { grade: "TARGET", label: `${n} source DPI — full target detail`, blocksHandoff: false };
  if (dpi >= prepFloorDpi)
    return { grade: "USABLE", label: `${n} source DPI — review at print size`, blocksHandoff: false };
  return { grade: "LOW", label: `${n} source DPI — below Quorvex's 150-DPI floor`, blocksHandoff: true };
}

type PlacedSize = { xMm: number; yMm: number; widthMm: number; heightMm: number };
type ArtworkPixels = { widthPx: number; heightPx: number; hasAlpha: boolean };

export type PlacementSummary = {
  placed: boolean;
  /** Pixels per inch at the placed width; null when not placed or not measurable. */
  effectiveDpi: number | null;
  suggestBackgroundCleanup: boolean;
  suggestResample: boolean;
};

export function placementSummary(artwork: ArtworkPixels, placement: PlacedSize | null): PlacementSummary {
  const suggestBackgroundCleanup = !artwork.hasAlpha;
  if (!placement || !(placement.widthMm > 0))
    return { placed: false, effectiveDpi: null, suggestBackgroundCleanup, suggestResample: false };
  const dpi = effectiveDpi(artwork.widthPx, placement.widthMm);
  const measurable = Number.isFinite(dpi) && dpi > 0;
  return {
    placed: true,
    effectiveDpi: measurable ? dpi : null,
    suggestBackgroundCleanup,
    suggestResample: measurable && dpi < prepTargetDpi - tolerance,
  };
}

const usablePx = (n: number) => Number.isFinite(n) && n > 0;

/** The artwork's size in millimetres at 300 dpi; null without usable pixel sizes. */
export function nativeSizeAtTarget(artwork: { widthPx: number; heightPx: number }) {
  if (!usablePx(artwork.widthPx) || !usablePx(artwork.heightPx)) return null;
  return {
    widthMm: (artwork.widthPx / prepTargetDpi) * 25.4,
    heightMm: (artwork.heightPx / prepTargetDpi) * 25.4,
  };
}

/** The placement resized to the native size at 300 dpi, its centre kept. */
export function placeAtNativeSize<P extends PlacedSize>(
  artwork: { widthPx: number; heightPx: number },
  p: P,
): P | null {
  const size = nativeSizeAtTarget(artwork);
  if (!size || !(p.widthMm > 0) || !(p.heightMm > 0)) return null;
  const cx = p.xMm + p.widthMm / 2;
  const cy = p.yMm + p.heightMm / 2;
  return {
    ...p,
    widthMm: size.widthMm,
    heightMm: size.heightMm,
    xMm: cx - size.widthMm / 2,
    yMm: cy - size.heightMm / 2,
  };
}

export type ReviewItem = { id: "text" | "shapes" | "brand" | "rights"; label: string; detail: string };
export const reviewItems: readonly ReviewItem[] = [
  {
    id: "text",
    label: "Text and spelling",
    detail: "Read every letter at print size; generator lettering can look plausible but be wrong.",
  },
  {
    id: "shapes",
    label: "Objects, faces and anatomy",
    detail: "Check hands, eyes, edges, symmetry and small objects for invented geometry.",
  },
  {
    id: "brand",
    label: "Brand, logo and colour approval",
    detail: "Compare against the approved source instead of trusting the generated preview.",
  },
  {
    id: "rights",
    label: "Usage rights confirmed",
    detail: "Confirm the customer owns or is licensed to print every protected element.",
  },
];

export function reviewProgress(ticked: readonly string[]) {
  const known = new Set(reviewItems.map((r) => r.id as string));
  const completed = new Set(ticked.filter((id) => known.has(id))).size;
  const total = reviewItems.length;
  return { completed, total, remaining: total - completed };
}

export type ProcessOps = {
  removeBackground: { kind: "AUTO_EDGE" } | { kind: "COLOR"; hex: string } | null;
  tolerance: number;
  featherPx: number;
  defringe: boolean;
  autoTrim: boolean;
  unmixEdges: boolean;
  edgeConnectedOnly: boolean;
  protectPureWhite: boolean;
};

export const edgeCleanupOps = (): ProcessOps => ({
  removeBackground: { kind: "AUTO_EDGE" },
  tolerance: 12,
  featherPx: 0,
  defringe: false,
  autoTrim: true,
  unmixEdges: true,
  edgeConnectedOnly: true,
  protectPureWhite: false,
});

export const whiteProtectionOps = (): ProcessOps => ({
  removeBackground: null,
  tolerance: 0,
  featherPx: 0,
  defringe: false,
  autoTrim: false,
  unmixEdges: false,
  edgeConnectedOnly: false,
  protectPureWhite: true,
});

/** Knocks the garment's colour out of the artwork; only "#rrggbb" (any case) is accepted. */
export function garmentKnockoutOps(hex: string): { ok: true; ops: ProcessOps } | { ok: false; text: string } {
  if (!/^#[0-9a-fA-F]{6}$/.test(hex))
    return { ok: false, text: "Garment knockout requires a six-digit hex colour" };
  return {
    ok: true,
    ops: {
      removeBackground: { kind: "COLOR", hex: hex.toLowerCase() },
      tolerance: 6,
      featherPx: 0,
      defringe: false,
      autoTrim: true,
      unmixEdges: true,
      edgeConnectedOnly: false,
      protectPureWhite: false,
    },
  };
}

/** What a preparation was made under; a different key later means it is stale. */
export const prepSettingsKey = (
  profileId: string | null,
  underbaseOn: boolean,
  garmentColor: string,
  quality: string,
) => JSON.stringify([profileId, underbaseOn, garmentColor, quality]);

export type PlanInputs = {
  effectiveDpi: number | null;
  hasAlpha: boolean;
  placed: boolean;
  whiteInPlay: boolean;
  pureWhitePx: number;
};

export type PlanSeverity = "READY" | "RECOMMENDED" | "REVIEW" | "BLOCKED";
export type PlanItem = {
  id: "BACKGROUND_CLEANUP" | "SOURCE_DETAIL" | "WHITE_PROTECTION" | "PLACEMENT";
  severity: PlanSeverity;
  title: string;
  reason: string;
  result: string;
  tool: string;
  automatic: boolean;
  selectedByDefault: boolean;
};

const item = (
  id: PlanItem["id"],
  tool: string,
  severity: PlanSeverity,
  title: string,
  reason: string,
  result: string,
  automatic = false,
): PlanItem => ({ id, tool, severity, title, reason, result, automatic, selectedByDefault: automatic });

function sourceDetailItem(i: PlanInputs): PlanItem {
  const at = (s: PlanSeverity, title: string, reason: string, result: string, automatic = false) =>
    item("SOURCE_DETAIL", "Upscale", s, title, reason, result, automatic);
  if (!i.placed)
    return at(
      "BLOCKED",
      "Choose the physical print size",
      "DPI cannot be measured until the artwork has a real physical size.",
      "Place the artwork before any resolution decision.",
    );
  switch (gradeResolution(i.effectiveDpi).grade) {
    case "UNKNOWN":
      return at(
        "BLOCKED",
        "Source detail cannot be measured",
        "The artwork has no usable pixel width, so its detail at this size is unknown.",
        "Replace the source with a file whose pixel size can be read.",
      );
    case "LOW":
      return at(
        "BLOCKED",
        "Source detail is too low for automatic handoff",
        "Upscaling can smooth pixels, but it cannot restore missing lettering, anatomy or edge detail.",
        "Reduce print size or replace the source; resampling alone will not mark it production-ready.",
      );
    case "USABLE":
      return at(
        "REVIEW",
        "Resample the production copy",
        "The source is usable but below Quorvex’s preferred preparation target at this size.",
        "Create a resampled copy toward 300 DPI and preserve the original-detail warning.",
        true,
      );
    case "TARGET":
      return at(
        "READY",
        "Source detail meets the 300-DPI target",
        "The source contains enough pixels for the selected size.",
        "No resolution enlargement recommended.",
      );
  }
}

export function correctionPlan(i: PlanInputs): PlanItem[] {
  return [
    i.hasAlpha
      ? item(
          "BACKGROUND_CLEANUP",
          "Background & edges",
          "READY",
          "Transparency is already present",
          "The file already has a shaped transparent boundary.",
          "No pixel change recommended.",
        )
      : item(
          "BACKGROUND_CLEANUP",
          "Background & edges",
          "RECOMMENDED",
          "Remove the connected edge background",
          "Opaque generator canvases often print as an unwanted rectangle and can carry pale edge halos.",
          "Create a new copy, remove only the connected edge colour, clean the edge and trim empty margins.",
          true,
        ),
    sourceDetailItem(i),
    i.whiteInPlay && i.pureWhitePx > 0
      ? item(
          "WHITE_PROTECTION",
          "White ink",
          "REVIEW",
          "Protect measured pure-white content",
          "Exact white pixels can conflict with the measured Brother GT-3 key-out behavior.",
          "After transparency exists, create a copy that shifts visible #ffffff to #fefefe.",
          true,
        )
      : item(
          "WHITE_PROTECTION",
          "White ink",
          "READY",
          "No white-content repair is indicated",
          "The current machine, underbase and artwork combination does not trigger the measured repair.",
          "Leave white pixels unchanged.",
        ),
    i.placed
      ? item(
          "PLACEMENT",
          "Placement",
          "READY",
          "Production dimensions are measurable",
          "The plan is tied to the current physical width and height.",
          "Re-run Improve for Print if the placed size changes.",
        )
      : item(
          "PLACEMENT",
          "Placement",
          "BLOCKED",
          "Placement is required",
          "Cleanup can inspect pixels, but resolution and production checks need a real platen placement.",
          "Choose a platen and place the artwork before running the plan.",
        ),
  ];
}

export type FindingTone = "PASS" | "REVIEW" | "ACTION";
export type PrepFinding = {
  id: "BACKGROUND" | "RESOLUTION" | "WHITE_INK" | "PLACEMENT";
  tone: FindingTone;
  label: string;
  detail: string;
};

function resolutionFinding(i: PlanInputs): PrepFinding {
  const f = (tone: FindingTone, label: string, detail: string): PrepFinding => ({
    id: "RESOLUTION",
    tone,
    label,
    detail,
  });
  if (!i.placed)
    return f(
      "REVIEW",
      "Choose a print size to measure detail",
      "Effective DPI depends on physical print size, so Quorvex will not guess it.",
    );
  const graded = gradeResolution(i.effectiveDpi);
  switch (graded.grade) {
    case "UNKNOWN":
      return f(
        "REVIEW",
        graded.label,
        "The artwork's pixel width cannot be read, so its detail at this size is unknown.",
      );
    case "LOW":
      return f(
        "ACTION",
        graded.label,
        "Reduce the print size or use a better source. Resampling alone cannot restore missing detail.",
      );
    case "USABLE":
      return f(
        "REVIEW",
        graded.label,
        "Inspect lettering and fine edges at the actual print size before production.",
      );
    case "TARGET":
      return f("PASS", graded.label, "Source pixels meet Quorvex's 300-DPI preparation target at this size.");
  }
}

export function prepFindings(i: PlanInputs): PrepFinding[] {
  return [
    i.hasAlpha
      ? {
          id: "BACKGROUND",
          tone: "PASS",
          label: "Background is transparent",
          detail: "The file already has transparency for a shaped print.",
        }
      : {
          id: "BACKGROUND",
          tone: "ACTION",
          label: "Background cleanup suggested",
          detail:
            "The file is an opaque rectangle. Quorvex can test its connected edge colour without deleting enclosed details.",
        },
    resolutionFinding(i),
    !i.whiteInPlay
      ? {
          id: "WHITE_INK",
          tone: "PASS",
          label: "No white-ink repair required",
          detail: "Current profile and artwork do not trigger Quorvex's measured white-key-out repair.",
        }
      : i.pureWhitePx > 0
        ? {
            id: "WHITE_INK",
            tone: "REVIEW",
            label: "Pure-white content needs review",
            detail:
              "Visible pure white can conflict with printer-specific key-out behavior; protection is available in the safe fixes below.",
          }
        : {
            id: "WHITE_INK",
            tone: "PASS",
            label: "White-ink workflow detected",
            detail:
              "Underbase is active, but this file has no measured pure-white pixels requiring protection.",
          },
    i.placed
      ? {
          id: "PLACEMENT",
          tone: "PASS",
          label: "Physical placement is measurable",
          detail: "Safe fixes and deep checks will use the current physical dimensions.",
        }
      : {
          id: "PLACEMENT",
          tone: "ACTION",
          label: "Platen placement required",
          detail: "Select a platen and place the artwork before Make Print Ready can run.",
        },
  ];
}

export type HandoffState = "NOT_RUN" | "STALE" | "NEEDS_ATTENTION" | "OPERATOR_REVIEW" | "READY";

export function handoffState(s: {
  ran: boolean;
  stale: boolean;
  automaticNeedsAttention: boolean;
  reviewRemaining: number;
}): HandoffState {
  if (!s.ran) return "NOT_RUN";
  if (s.stale) return "STALE";
  if (s.automaticNeedsAttention) return "NEEDS_ATTENTION";
  if (s.reviewRemaining > 0) return "OPERATOR_REVIEW";
  return "READY";
}

/** The question asked before a low-resolution job is sent: headline and detail. */
export function resolutionGateText(plan: {
  effectiveDpi: number;
  placedWidthMm: number;
  placedHeightMm: number;
  targetWidthPx?: number | null;
  targetHeightPx?: number | null;
  targetDpi: number;
  capped: boolean;
}): { headline: string; detail: string } {
  const size =
    plan.targetWidthPx && plan.targetHeightPx
      ? `${plan.targetWidthPx} × ${plan.targetHeightPx} px`
      : "a larger size";
  return {
    headline: `This photo holds about ${Math.round(plan.effectiveDpi)} dpi at its print size (${plan.placedWidthMm.toFixed(0)} × ${plan.placedHeightMm.toFixed(0)} mm).`,
    detail:
      `Below 150 dpi a print starts to show its pixels. An upscaled copy (${size}, about ${Math.round(plan.targetDpi)} dpi) smooths those edges — it cannot add detail the photo never had. Your original file is not changed either way.` +
      (plan.capped ? " The copy is limited by this app's memory ceiling, so it falls short of that." : ""),
  };
}
