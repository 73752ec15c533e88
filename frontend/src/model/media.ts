// Print media, ink output and roll layout for film and UV jobs.
import type { InkOutput, JobSettings, MediaKind, PrintMedia, PrintMode } from "./records";
import { isPositive } from "./text";

export const mediaKindLabels: Record<MediaKind, string> = {
  ROLL_FILM: "Roll film",
  SHEET_FILM: "Flat (sheet) film",
  FLAT_OBJECT: "Flat objects",
  CYLINDER: "Cylindrical objects",
};

export const mediaKindsFor: Record<PrintMode, readonly MediaKind[]> = {
  DTF: ["ROLL_FILM", "SHEET_FILM"],
  UV_FLATBED: ["FLAT_OBJECT", "CYLINDER"],
  DTG: [],
};

export const inkOutputLabels: Record<InkOutput, string> = {
  WHITE_AND_COLOR: "White + colour together",
  COLOR_ONLY: "Colour only",
  WHITE_ONLY: "White only",
};

export const longestSheetMm = 10_000;
export const shortestSheetMm = 50;
const renderLimitPx = 12_000;
const slack = 0.05;

export const freshMedia = (kind: MediaKind): PrintMedia => ({
  kind,
  rollWidthMm: null,
  rollLengthMm: null,
  diameterMm: null,
  printableHeightMm: null,
  seamDeg: 0,
});

/** The longest segment one page render holds at a resolution, in whole millimetres. */
export const renderLimitMm = (dpi: number): number => Math.floor((renderLimitPx / dpi) * 25.4);
export const segmentLimitMm = (dpi: number): number => Math.min(renderLimitMm(dpi), longestSheetMm);

export function mediaFor(settings: Pick<JobSettings, "media">, mode: PrintMode): PrintMedia | null {
  const kinds = mediaKindsFor[mode];
  if (kinds.length === 0) return null;
  if (settings.media && kinds.includes(settings.media.kind)) return settings.media;
  return freshMedia(mode === "DTF" ? "SHEET_FILM" : "FLAT_OBJECT");
}

const f1 = (n: number) => n.toFixed(1);

export type CylinderCheck = {
  circumferenceMm: number | null;
  printableHeightMm: number | null;
  problems: string[];
};

export function cylinderCheck(
  media: PrintMedia,
  placement: { widthMm: number; heightMm: number },
): CylinderCheck {
  const problems: string[] = [];
  const circumference = isPositive(media.diameterMm) ? Math.PI * media.diameterMm : null;
  const height = isPositive(media.printableHeightMm) ? media.printableHeightMm : null;
  if (circumference === null)
    problems.push("Enter the object diameter: the printable length around it is π × diameter.");
  if (height === null) problems.push("Enter the printable height of the object.");
  if (circumference !== null && placement.widthMm > circumference + slack)
    problems.push(
      `Artwork is ${f1(placement.widthMm)} mm wide but the circumference is ${f1(circumference)} mm — it would wrap past the seam and overlap itself by ${f1(placement.widthMm - circumference)} mm.`,
    );
  if (height !== null && placement.heightMm > height + slack)
    problems.push(
      `Artwork is ${f1(placement.heightMm)} mm tall but the printable height is ${f1(height)} mm.`,
    );
  return { circumferenceMm: circumference, printableHeightMm: height, problems };
}

/** The artwork unwrapped around a cylinder, for an aspect of width ÷ height. */
export function unwrappedSize(
  media: PrintMedia,
  aspect: number,
): { widthMm: number; heightMm: number } | null {
  if (!isPositive(media.diameterMm) || !isPositive(aspect)) return null;
  const c = Math.PI * media.diameterMm;
  let widthMm = c;
  let heightMm = c / aspect;
  if (isPositive(media.printableHeightMm) && heightMm > media.printableHeightMm) {
    heightMm = media.printableHeightMm;
    widthMm = heightMm * aspect;
  }
  return { widthMm, heightMm };
}

export const rollLengthMm = (media: PrintMedia): number =>
  isPositive(media.rollLengthMm) ? Math.min(longestSheetMm, media.rollLengthMm) : longestSheetMm;

export function sheetLengthMm(media: PrintMedia, contentMm: number): number {
  if (isPositive(media.rollLengthMm)) return Math.min(longestSheetMm, media.rollLengthMm);
  return Math.min(longestSheetMm, Math.max(shortestSheetMm, Math.ceil(contentMm)));
}

/**
 * Why roll film cannot be made for this printer, or null. A roll is checked against the printer's
 * media width alone, so a profile that records none takes no roll.
 */
export function rollUnavailable(profile: { bedWidthMm: number; bedHeightMm: number } | null): string | null {
  // A recorded length makes the printer sheet-fed, which the roll's own check says.
  if (!profile || isPositive(profile.bedWidthMm) || isPositive(profile.bedHeightMm)) return null;
  return "Roll film is not offered for this printer: its profile records no media width, so a roll cannot be checked against it. Record the printer's media width (length 0) in its profile.";
}

export function rollProblem(
  media: PrintMedia,
  printerWidthMm: number,
  artworkWidthMm: number | null,
  fixedLengthMm: number,
): string | null {
  if (fixedLengthMm > 0)
    return `This printer's profile records a fixed media size (${f1(printerWidthMm)} × ${f1(fixedLengthMm)} mm), so it is treated as sheet-fed — use sheet film, or, if this printer has a roll feed, record its width only (length 0).`;
  if (!isPositive(media.rollWidthMm)) return "Enter the roll width";
  if (printerWidthMm > 0 && media.rollWidthMm > printerWidthMm + slack)
    return `The roll is ${f1(media.rollWidthMm)} mm wide but the printer takes media up to ${f1(printerWidthMm)} mm wide.`;
  if (artworkWidthMm !== null && artworkWidthMm > media.rollWidthMm + slack)
    return `Artwork is ${f1(artworkWidthMm)} mm wide but the roll is ${f1(media.rollWidthMm)} mm wide.`;
  return null;
}

export type InkOutputFiles = { files: string[]; problem: string | null; note: string | null };

export function inkOutputFiles(
  output: InkOutput,
  underbaseOn: boolean,
  profileHasWhite: boolean,
): InkOutputFiles {
  const white = underbaseOn && profileHasWhite;
  const reason = profileHasWhite ? "the white underbase is off" : "the printer profile has no white channel";
  switch (output) {
    case "COLOR_ONLY":
      return { files: ["colour file"], problem: null, note: null };
    case "WHITE_ONLY":
      return white
        ? { files: ["white file"], problem: null, note: null }
        : { files: [], problem: `White only needs a white layer, but ${reason}.`, note: null };
    case "WHITE_AND_COLOR":
      return white
        ? {
            files: ["colour file", "white file"],
            problem: null,
            note: "Laying white and colour in one pass depends on your printer/RIP — not verified by Quorvex.",
          }
        : { files: ["colour file"], problem: null, note: `Only the colour file is written: ${reason}.` };
  }
}

export type SummaryRow = { ok: boolean; label: string; detail: string };

export function outputSummary(args: {
  settings: Pick<JobSettings, "media" | "inkOutput" | "underbase">;
  mode: PrintMode;
  profileHasWhite: boolean;
  placement: { widthMm: number; heightMm: number } | null;
  printerWidthMm: number;
  printerFixedLengthMm: number;
}): SummaryRow[] {
  const output = args.settings.inkOutput ?? "WHITE_AND_COLOR";
  const ink = inkOutputFiles(output, args.settings.underbase.enabled, args.profileHasWhite);
  const rows: SummaryRow[] = [
    {
      ok: ink.problem === null,
      label: `Ink output: ${inkOutputLabels[output]}`,
      detail: ink.problem ?? `RIP writes ${ink.files.join(" + ")}${ink.note ? ` · ${ink.note}` : ""}`,
    },
  ];
  const media = mediaFor(args.settings, args.mode);
  if (!media) return rows;
  const label = `Media: ${mediaKindLabels[media.kind]}`;
  switch (media.kind) {
    case "CYLINDER": {
      const check = cylinderCheck(media, args.placement ?? { widthMm: 0, heightMm: 0 });
      rows.push({
        ok: check.problems.length === 0,
        label,
        detail:
          check.problems[0] ??
          `Unwrapped ${f1(check.circumferenceMm!)} × ${f1(check.printableHeightMm!)} mm · seam at ${f1(media.seamDeg ?? 0)}°`,
      });
      break;
    }
    case "ROLL_FILM": {
      const problem = rollProblem(
        media,
        args.printerWidthMm,
        args.placement?.widthMm ?? null,
        args.printerFixedLengthMm,
      );
      const length = isPositive(media.rollLengthMm)
        ? `${media.rollLengthMm} mm long`
        : "length grows with content";
      rows.push({
        ok: problem === null,
        label,
        detail: problem ?? `${media.rollWidthMm} mm wide · ${length}`,
      });
      break;
    }
    case "SHEET_FILM":
      rows.push({ ok: true, label, detail: "Sheet size set in the gang sheet builder" });
      break;
    case "FLAT_OBJECT":
      rows.push({ ok: true, label, detail: "Printed flat on the bed" });
      break;
  }
  return rows;
}

export type LayoutItem = { yMm: number; heightMm: number };
export type Segment<T extends LayoutItem> = { startMm: number; lengthMm: number; items: T[] };

/** Cuts a layout into segments no longer than `maxMm`, never splitting a row; null when a row is too long. */
export function segmentLayout<T extends LayoutItem>(items: readonly T[], maxMm: number): Segment<T>[] | null {
  const rows = new Map<number, T[]>();
  for (const item of items) rows.set(item.yMm, [...(rows.get(item.yMm) ?? []), item]);
  const segments: Segment<T>[] = [];
  for (const y of [...rows.keys()].sort((a, b) => a - b)) {
    const row = rows.get(y)!;
    const end = Math.max(...row.map((i) => i.yMm + i.heightMm));
    if (end - y > maxMm + 0.000001) return null;
    let current = segments[segments.length - 1];
    if (!current || end - current.startMm > maxMm) {
      current = { startMm: y, lengthMm: 0, items: [] };
      segments.push(current);
    }
    current.items.push(...row);
    current.lengthMm = Math.max(current.lengthMm, end - current.startMm);
  }
  return segments;
}

/** Segments of the roll a layout needs, each short enough for one page render; null when impossible. */
export function rollLayout<T extends LayoutItem>(
  media: PrintMedia,
  items: readonly T[],
  contentMm: number,
  dpi: number,
  marginMm: number,
): Segment<T>[] | null {
  const limit = segmentLimitMm(dpi);
  const sheet = sheetLengthMm(media, contentMm);
  if (sheet <= limit) return [{ startMm: 0, lengthMm: sheet, items: [...items] }];
  const margin = Math.max(0, marginMm);
  const segments = segmentLayout(items, limit - 2 * margin);
  if (!segments) return null;
  return segments.map((s) => ({
    startMm: s.startMm - margin,
    lengthMm: Math.min(limit, Math.max(shortestSheetMm, Math.ceil(s.lengthMm + 2 * margin - 0.000001))),
    items: s.items,
  }));
}

export const totalRollLengthMm = (segments: readonly { lengthMm: number }[] | null): number | null =>
  segments ? segments.reduce((sum, s) => sum + s.lengthMm, 0) : null;
