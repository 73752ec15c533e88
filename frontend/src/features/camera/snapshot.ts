// The placement snapshot: the camera picture with the artwork and outlines drawn on it, and a caption
// block beneath that says what it is — a preview on the platen plane, never a photograph of a print.
// The wording, the name and the triangle mesh are pure; `drawSnapshot` draws on a canvas it is given.
import type { Unit } from "../../model/units";
import { lengthText } from "../../model/units";
import type { PicturePoint } from "./calibration";
import { squarePoint, type Shape, type SquareToQuad } from "./overlay";

export type OffsetState =
  { kind: "NONE" } | { kind: "APPLIED"; description: string } | { kind: "MATCHING"; description: string };

export type CaptionInput = {
  takenAt: string;
  calibrated: boolean;
  frozen: boolean;
  /** Present when the artwork was drawn. */
  artwork: {
    name: string | null;
    widthMm: number;
    heightMm: number;
    rotationDeg: number;
    mirrored: boolean;
  } | null;
  overhangNote: string | null;
  offset: OffsetState;
  unit: Unit;
};

const frozenTail = " Taken from a frozen frame.";

/** The caption's lines, top to bottom. */
export function captionLines(c: CaptionInput): string[] {
  const head = `Quorvex Redozu Vizera — placement preview, ${c.takenAt}`;
  if (!c.calibrated)
    return [
      head,
      `Camera picture only: no calibration fits this picture, so no artwork or outline is drawn on it.${c.frozen ? frozenTail : ""}`,
    ];
  const lines = [head];
  const a = c.artwork;
  if (a)
    lines.push(
      `${a.name || "Artwork"}: ${lengthText(a.widthMm, c.unit)} × ${lengthText(a.heightMm, c.unit)}, ${a.rotationDeg.toFixed(1)}°${a.mirrored ? ", mirrored" : ""}`,
    );
  if (c.overhangNote) lines.push(c.overhangNote);
  lines.push(
    c.offset.kind === "NONE"
      ? "Print offset: not measured — drawn where the RIP places the artwork."
      : c.offset.kind === "APPLIED"
        ? `Print offset applied: ${c.offset.description} (matched to a test print).`
        : `Print offset being matched and NOT saved: ${c.offset.description}.`,
  );
  lines.push(
    `Drawn on the platen plane from the camera calibration. A preview, not a photograph of a print.${c.frozen ? frozenTail : ""}`,
  );
  return lines;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "placement-2025-03-03-1405-shirt-front-v2.png" for "Shirt Front (v2).PNG", in local time. */
export function snapshotName(at: Date, artworkFileName: string | null): string {
  const stamp = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}-${two(at.getHours())}${two(at.getMinutes())}`;
  const base = (artworkFileName ?? "").replace(/\.[^./\\]*$/, "");
  const slug = base
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 48)
    .replace(/-+$/, "");
  return `placement-${stamp}${slug ? `-${slug}` : ""}.png`;
}

/** The scale of lines and text for a picture this wide. */
export const snapshotScale = (widthPx: number): number => Math.max(0.6, widthPx / 1920);

/** The mesh's cells per side: any count clamped to 1 … 64. */
export const meshCells = (n: number): number =>
  Number.isFinite(n) ? Math.min(64, Math.max(1, Math.round(n))) : 24;

export type Triangle = {
  src: [PicturePoint, PicturePoint, PicturePoint];
  dst: [PicturePoint, PicturePoint, PicturePoint];
};

/** The artwork picture cut into cells × cells, two triangles each, with where each lands on the picture. */
export function meshTriangles(w: number, h: number, m: SquareToQuad, cells: number): Triangle[] | null {
  const n = meshCells(cells);
  const dst: (PicturePoint | null)[][] = [];
  for (let j = 0; j <= n; j++) {
    const row: (PicturePoint | null)[] = [];
    for (let i = 0; i <= n; i++) row.push(squarePoint(m, i / n, j / n));
    dst.push(row);
  }
  const out: Triangle[] = [];
  for (let j = 0; j < n; j++)
    for (let i = 0; i < n; i++) {
      const s = (a: number, b: number): PicturePoint => ({ xPx: (a / n) * w, yPx: (b / n) * h });
      const d00 = dst[j]![i];
      const d10 = dst[j]![i + 1];
      const d11 = dst[j + 1]![i + 1];
      const d01 = dst[j + 1]![i];
      if (!d00 || !d10 || !d11 || !d01) return null;
      out.push({ src: [s(i, j), s(i + 1, j), s(i + 1, j + 1)], dst: [d00, d10, d11] });
      out.push({ src: [s(i, j), s(i + 1, j + 1), s(i, j + 1)], dst: [d00, d11, d01] });
    }
  return out;
}

/** The canvas transform (a, b, c, d, e, f) taking the source triangle onto the destination, or null. */
export function affineOf(t: Triangle): [number, number, number, number, number, number] | null {
  const [s0, s1, s2] = t.src;
  const [d0, d1, d2] = t.dst;
  const ux = s1.xPx - s0.xPx;
  const uy = s1.yPx - s0.yPx;
  const vx = s2.xPx - s0.xPx;
  const vy = s2.yPx - s0.yPx;
  const det = ux * vy - uy * vx;
  if (!(Math.abs(det) > 1e-12)) return null;
  // Inverse of [[ux, vx], [uy, vy]].
  const i00 = vy / det;
  const i01 = -vx / det;
  const i10 = -uy / det;
  const i11 = ux / det;
  const px = d1.xPx - d0.xPx;
  const py = d1.yPx - d0.yPx;
  const qx = d2.xPx - d0.xPx;
  const qy = d2.yPx - d0.yPx;
  const a = px * i00 + qx * i10;
  const c = px * i01 + qx * i11;
  const b = py * i00 + qy * i10;
  const d = py * i01 + qy * i11;
  const e = d0.xPx - a * s0.xPx - c * s0.yPx;
  const f = d0.yPx - b * s0.xPx - d * s0.yPx;
  const m: [number, number, number, number, number, number] = [a, b, c, d, e, f];
  return m.every(Number.isFinite) ? m : null;
}

/** The triangle pushed `by` pixels outward from its centroid, so that neighbouring triangles overlap and no seam shows. */
export function pushedOut(t: readonly PicturePoint[], by: number): PicturePoint[] {
  const cx = (t[0]!.xPx + t[1]!.xPx + t[2]!.xPx) / 3;
  const cy = (t[0]!.yPx + t[1]!.yPx + t[2]!.yPx) / 3;
  return t.map((p) => {
    const dx = p.xPx - cx;
    const dy = p.yPx - cy;
    const len = Math.hypot(dx, dy);
    return len > 0 ? { xPx: p.xPx + (dx / len) * by, yPx: p.yPx + (dy / len) * by } : { ...p };
  });
}

/** Caption text broken into lines that fit `maxWidth` by the measure given. */
export function wrapText(text: string, maxWidth: number, measure: (s: string) => number): string[] {
  const words = text.split(" ");
  const out: string[] = [];
  let line = "";
  for (const w of words) {
    const next = line ? `${line} ${w}` : w;
    if (line && measure(next) > maxWidth) {
      out.push(line);
      line = w;
    } else line = next;
  }
  if (line) out.push(line);
  return out;
}

export type SnapshotScene = {
  widthPx: number;
  heightPx: number;
  source: CanvasImageSource;
  /** Present when the calibration in use fits the picture. */
  drawn: {
    artwork: {
      image: CanvasImageSource;
      widthPx: number;
      heightPx: number;
      mapping: SquareToQuad;
      opacity: number;
    } | null;
    outlines: boolean;
    platen: Shape;
    printable: Shape;
    artworkOutline: Shape | null;
    overhangs: boolean;
  } | null;
  caption: string[];
};

export const notDrawnInPerspective =
  "The artwork could not be drawn in perspective, so no snapshot was made.";

/** Draws the snapshot on `canvas` (resized here); answers an error text or null. */
export function drawSnapshot(canvas: HTMLCanvasElement, s: SnapshotScene): string | null {
  const n = snapshotScale(s.widthPx);
  const fontPx = Math.round(22 * n);
  const lineH = Math.round(1.45 * fontPx);
  const margin = Math.round(16 * n);
  const font = `${fontPx}px Inter, system-ui, sans-serif`;
  const measuring = canvas.getContext("2d");
  if (!measuring) return "This build cannot draw to a canvas, so no snapshot was made.";
  measuring.font = font;
  const lines = s.caption.flatMap((l) =>
    wrapText(l, s.widthPx - 2 * margin, (t) => measuring.measureText(t).width),
  );
  canvas.width = s.widthPx;
  canvas.height = s.heightPx + 2 * margin + lines.length * lineH;
  const ctx = canvas.getContext("2d");
  if (!ctx) return "This build cannot draw to a canvas, so no snapshot was made.";
  ctx.drawImage(s.source, 0, 0, s.widthPx, s.heightPx);
  const d = s.drawn;
  if (d) {
    if (d.artwork) {
      const tris = meshTriangles(d.artwork.widthPx, d.artwork.heightPx, d.artwork.mapping, 24);
      if (!tris) return notDrawnInPerspective;
      ctx.save();
      ctx.globalAlpha = d.artwork.opacity;
      for (const t of tris) {
        const m = affineOf(t);
        if (!m) continue;
        const clip = pushedOut(t.dst, 0.6);
        ctx.save();
        ctx.beginPath();
        ctx.moveTo(clip[0]!.xPx, clip[0]!.yPx);
        ctx.lineTo(clip[1]!.xPx, clip[1]!.yPx);
        ctx.lineTo(clip[2]!.xPx, clip[2]!.yPx);
        ctx.closePath();
        ctx.clip();
        ctx.transform(...m);
        ctx.drawImage(d.artwork.image, 0, 0, d.artwork.widthPx, d.artwork.heightPx);
        ctx.restore();
      }
      ctx.restore();
    }
    const outline = (shape: Shape, colour: string, width: number, dash: number[]) => {
      ctx.save();
      ctx.strokeStyle = colour;
      ctx.lineWidth = width * n;
      ctx.setLineDash(dash.map((x) => x * n));
      ctx.beginPath();
      shape.points.forEach((p, i) => {
        const x = p.u * s.widthPx;
        const y = p.v * s.heightPx;
        if (i === 0) ctx.moveTo(x, y);
        else ctx.lineTo(x, y);
      });
      ctx.closePath();
      ctx.stroke();
      ctx.restore();
    };
    if (d.outlines) {
      outline(d.platen, "#8fb3ff", 2, [12, 8]);
      outline(d.printable, "#3ecf8e", 3, []);
    }
    if (d.artworkOutline && (d.outlines || d.overhangs))
      outline(d.artworkOutline, d.overhangs ? "#e5484d" : "#35a4ff", 4, []);
  }
  ctx.fillStyle = "#171c21";
  ctx.fillRect(0, s.heightPx, s.widthPx, canvas.height - s.heightPx);
  ctx.fillStyle = "#e8eaed";
  ctx.font = font;
  ctx.textBaseline = "top";
  lines.forEach((l, i) => ctx.fillText(l, margin, s.heightPx + margin + i * lineH + (lineH - fontPx) / 2));
  return null;
}
