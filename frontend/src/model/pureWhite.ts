// Pure-white key-out on the Brother GT-3: the driver lays no white ink under a pixel that is exactly
// #ffffff, while #fefefe gets 88.8 % white coverage. These rules turn an artwork's white census into
// the preflight finding and the pre-print checklist item; they never change the artwork.
import type { PrinterProfile } from "./records";
import { isGt3Profile, profileHasWhite } from "./jobSettings";

export const pureWhiteHex = "#ffffff";
export const suggestedWhiteHex = "#fefefe";
export const grey254CoveragePct = 88.8;

/** The white census of one artwork, with its shares of the non-transparent pixels. */
export type WhiteCensus = {
  sourceWidthPx: number;
  sourceHeightPx: number;
  nonTransparentPx: number;
  pureWhitePx: number;
  nearWhitePx: number;
  nearWhiteMin: number;
  /** Percent of the non-transparent pixels; null when there are none. */
  pureWhitePct: number | null;
  nearWhitePct: number | null;
};

type CensusSource = {
  widthPx: number;
  heightPx: number;
  pureWhite?: {
    nonTransparentPx: number;
    pureWhitePx: number;
    nearWhitePx: number;
    nearWhiteMin: number;
  } | null;
};

/** The artwork's census, or null when it was never measured. */
export function whiteCensusOf(artwork: CensusSource): WhiteCensus | null {
  const w = artwork.pureWhite;
  if (!w) return null;
  const share = (n: number) => (w.nonTransparentPx > 0 ? (100 * n) / w.nonTransparentPx : null);
  return {
    sourceWidthPx: artwork.widthPx,
    sourceHeightPx: artwork.heightPx,
    nonTransparentPx: w.nonTransparentPx,
    pureWhitePx: w.pureWhitePx,
    nearWhitePx: w.nearWhitePx,
    nearWhiteMin: w.nearWhiteMin,
    pureWhitePct: share(w.pureWhitePx),
    nearWhitePct: share(w.nearWhitePx),
  };
}

/** The key-out matters only with the underbase on, on a GT-3 profile that has a white channel. */
export function keyOutApplies(
  underbaseEnabled: boolean,
  profile: PrinterProfile | null | undefined,
): boolean {
  return underbaseEnabled && !!profile && profileHasWhite(profile) && isGt3Profile(profile);
}

const count = (n: number) => n.toLocaleString();
const pct = (p: number) => `${p.toFixed(1)}%`;

export const measuredBlock =
  "That is measured, not inferred: on a 256-step grey ramp against Brother's own filter, grey 254 lays 88.8% white coverage and grey 255 lays none at all. The key-out is exact rather than tolerant — greys 224 and 240 are inside the vendor's own tolerance of white and still print 67.9% and 78.5%. It is the GT-3's behaviour, not a rule that holds for every printer.";

export const fixBlock =
  "The fix is one field in your design tool: change #ffffff to #fefefe — visually identical, 88.8% white coverage instead of zero. Quorvex reports this and never edits your artwork.";

export const scopeBlock = (c: WhiteCensus): string =>
  ` Counted over the artwork's own ${count(c.sourceWidthPx)} × ${count(c.sourceHeightPx)} pixels at full resolution (a resampled copy would invent values that are in no file); fully transparent pixels are excluded.`;

export function pureWhiteSentence(c: WhiteCensus): string {
  const share = c.pureWhitePct === null ? "" : ` (${pct(c.pureWhitePct)})`;
  return `${count(c.pureWhitePx)} of ${count(c.nonTransparentPx)} non-transparent pixels${share} are exactly #ffffff, and on a Brother GT-3 every one of them prints no white ink at all.`;
}

export function nearWhiteSentence(c: WhiteCensus): string {
  const window = `every channel ${c.nearWhiteMin} or above but not exactly #ffffff — ${c.nearWhiteMin} is Quorvex's own window for "near white", not a Brother figure; the vendor's ramp is continuous and has no such edge`;
  if (c.nearWhitePx > 0) {
    const share = c.nearWhitePct === null ? "" : ` (${pct(c.nearWhitePct)})`;
    return `${count(c.nearWhitePx)} pixels${share} are near-white — ${window} — and those do print white.`;
  }
  return `No pixel is near-white either (${window}), so nothing in this file is drawn just below the cliff.`;
}

export type WhiteFindingStatus = "good" | "warning" | "poor";
export type WhiteFinding = {
  id: "deep-white-keyout";
  label: "Pure-white key-out";
  status: WhiteFindingStatus;
  badge: "NOT MEASURED" | "NONE" | "ALL PURE WHITE" | "PURE WHITE CONTENT" | "BACKGROUND";
  detail: string;
};

/** The preflight finding for a measured artwork, or null where the key-out does not apply. */
export function keyOutFinding(census: WhiteCensus, applies: boolean, hasAlpha: boolean): WhiteFinding | null {
  if (!applies) return null;
  const scope = scopeBlock(census);
  const finding = (
    status: WhiteFindingStatus,
    badge: WhiteFinding["badge"],
    detail: string,
  ): WhiteFinding => ({
    id: "deep-white-keyout",
    label: "Pure-white key-out",
    status,
    badge,
    detail: detail + scope,
  });
  const n = count(census.nonTransparentPx);
  const both = `${pureWhiteSentence(census)} ${nearWhiteSentence(census)}`;
  if (census.nonTransparentPx === 0)
    return finding(
      "warning",
      "NOT MEASURED",
      "Every pixel in this artwork is fully transparent, so there was nothing to examine and no share is claimed.",
    );
  if (census.pureWhitePx === 0)
    return finding(
      "good",
      "NONE",
      `No pixel is exactly #ffffff, so the Brother GT-3's white key-out removes nothing from this job. ${n} non-transparent pixels were checked.`,
    );
  if (census.pureWhitePx >= census.nonTransparentPx)
    return finding(
      "poor",
      "ALL PURE WHITE",
      `Every one of the ${n} non-transparent pixels is exactly #ffffff. On a Brother GT-3 every pure-white pixel prints no white ink at all, so this artwork lays no white anywhere and the garment comes off the platen blank. ${measuredBlock} ${fixBlock}`,
    );
  if (hasAlpha)
    return finding(
      "warning",
      "PURE WHITE CONTENT",
      `${both} This file's background is TRANSPARENT, so those #ffffff pixels are content — white lettering or a white mark you drew to be seen — and on a GT-3 every one of them is keyed out. Expect the garment to come off the platen blank where that white was. ${measuredBlock} ${fixBlock}`,
    );
  return finding(
    "good",
    "BACKGROUND",
    `${both} This file has no transparency, so those #ffffff pixels are almost certainly the background it was drawn on — and a background that lays no white is the key-out doing its job, not a fault. Worth a look only if you meant some of that pure white to PRINT as white. ${fixBlock}`,
  );
}

/** A pre-print checklist item: `undetectable` the app cannot observe; `mustConfirmAlone` never bulk-ticked. */
export type ChecklistItem = {
  id: string;
  label: string;
  detail: string;
  why?: string;
  undetectable?: boolean;
  mustConfirmAlone?: boolean;
};

/** The checklist item for the job's artwork, or null when nothing needs confirming. */
export function keyOutChecklistItem(
  artwork: CensusSource & { fileName: string; hasAlpha: boolean },
  profile: PrinterProfile | null | undefined,
  underbaseEnabled: boolean,
): ChecklistItem | null {
  if (!keyOutApplies(underbaseEnabled, profile)) return null;
  const census = whiteCensusOf(artwork);
  if (!census)
    return {
      id: "white-keyout",
      label: `NOT MEASURED: it is not known whether “${artwork.fileName}” prints white`,
      detail:
        "This artwork was imported before Quorvex counted pure-white pixels, so nobody has looked. An unmeasured file is not a clean one. Take the reading offered here (preflight takes the same one), or tick this only if you accept starting without the answer — #ffffff and #fefefe cannot be told apart by eye, yet one prints 0% white and the other 88.8%.",
      why: `${measuredBlock} A design that is all pure white runs the whole job and leaves the garment blank. Measuring costs one pass over the file; not measuring can cost the garment.`,
      undetectable: true,
    };
  if (census.nonTransparentPx === 0 || census.pureWhitePx === 0) return null;
  const scope = scopeBlock(census);
  const both = `${pureWhiteSentence(census)} ${nearWhiteSentence(census)}`;
  if (census.pureWhitePx >= census.nonTransparentPx)
    return {
      id: "white-keyout",
      label: "THIS JOB WILL PRINT NOTHING — every visible pixel is keyed out",
      detail: `${pureWhiteSentence(census)} That is EVERY visible pixel in the file, so it lays NO WHITE INK ANYWHERE. The machine will run the whole job, use the time and the platen, and the garment will come off blank. ${fixBlock}${scope}`,
      why: `${measuredBlock} This is the measurement of this file, not a risk estimate.`,
      mustConfirmAlone: true,
    };
  if (artwork.hasAlpha)
    return {
      id: "white-keyout",
      label: "PART OF THIS ARTWORK WILL NOT PRINT — pure-white content is keyed out",
      detail: `${both} This file's background is TRANSPARENT, so those #ffffff pixels are content — lettering, a highlight, a mark you drew to be seen — and every one of them is keyed out. Expect the garment to come off blank exactly where that white was. ${fixBlock}${scope}`,
      why: `${measuredBlock} A real design once carried about a quarter of its pixels at pure white, and the antialiased edges of a grey-254 text still carried a few hundred pure-white pixels — which is why the file is measured rather than the intention.`,
      mustConfirmAlone: true,
    };
  return {
    id: "white-keyout",
    label: "Some of this artwork prints no white — probably its background",
    detail: `${both} This file has no transparency, so those #ffffff pixels are almost certainly the background it was drawn on, and a background that lays no white is the key-out working rather than a fault. Worth a look only if you meant some of that pure white to PRINT as white — white lettering, a highlight. ${fixBlock}${scope}`,
    why: `${measuredBlock} The count is reported rather than judged: how much pure white is "too much" is not a measured quantity, and only you know which of these pixels were meant to be seen.`,
    mustConfirmAlone: true,
  };
}

export const backgroundHintLead = "This image has no transparent pixels.";
/** The share of white and near-white pixels, in percent, from which the hint names it. */
export const backgroundHintWhitePct = 0.5;

/**
 * The detail after the canvas's no-transparency note: the white share when the census shows a
 * white background worth removing, else that the whole rectangle is solid.
 */
export function backgroundHintDetail(artwork: CensusSource): string {
  const w = artwork.pureWhite;
  if (w && w.nonTransparentPx > 0) {
    const pctWhite = ((w.pureWhitePx + w.nearWhitePx) / w.nonTransparentPx) * 100;
    if (pctWhite >= backgroundHintWhitePct)
      return `${Math.round(pctWhite)}% of it is white or near-white (every channel ${w.nearWhiteMin} or above), drawn into the file rather than transparent.`;
  }
  return "Its whole rectangle is solid — nothing in it is see-through.";
}
