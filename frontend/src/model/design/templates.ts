// The layout templates: slots as fractions of the printable area that become placeholder images and
// text layers, with the little preview card each is shown with.
import type { DesignState, ImageLayer, Layer, TextLayer, TextStyle } from "./document";
import { defaultPlacement, defaultTextStyle, freshId, layerIds, mergeTextStyle } from "./document";
import type { Area, DesignResult } from "./operations";
import { overhangReports, refused } from "./operations";
import { commit } from "./history";

type Box = { x: number; y: number; w: number; h: number };
export type TemplateSlot =
  ({ kind: "image" } & Box) | ({ kind: "text"; lines: string[]; style: Partial<TextStyle> } & Box);

export type LayoutTemplate = { id: string; name: string; description: string; slots: TemplateSlot[] };

const image = (x: number, y: number, w: number, h: number): TemplateSlot => ({ kind: "image", x, y, w, h });
const text = (
  x: number,
  y: number,
  w: number,
  h: number,
  lines: string[],
  style: Partial<TextStyle> = {},
): TemplateSlot => ({ kind: "text", x, y, w, h, lines, style });

export const layoutTemplates: readonly LayoutTemplate[] = [
  {
    id: "three-across",
    name: "Three across",
    description: "Three equal pictures side by side across the middle.",
    slots: [image(0.05, 0.32, 0.28, 0.24), image(0.36, 0.32, 0.28, 0.24), image(0.67, 0.32, 0.28, 0.24)],
  },
  {
    id: "stacked-pair",
    name: "Stacked pair",
    description: "Two wide pictures, one above the other.",
    slots: [image(0.15, 0.1, 0.7, 0.36), image(0.15, 0.52, 0.7, 0.36)],
  },
  {
    id: "image-caption",
    name: "Image with caption",
    description: "One large picture with a line of text under it.",
    slots: [image(0.1, 0.08, 0.8, 0.62), text(0.1, 0.74, 0.8, 0.08, ["YOUR CAPTION"], { weight: 700 })],
  },
  {
    id: "quote-block",
    name: "Quote block",
    description: "A small heading, a big three-line statement and an attribution.",
    slots: [
      text(0.1, 0.22, 0.8, 0.05, ["EST. 2026"], { weight: 600 }),
      text(0.08, 0.3, 0.84, 0.26, ["MADE", "IN THE", "SHOP"], { weight: 700 }),
      text(0.1, 0.6, 0.8, 0.04, ["— attribution"], { italic: true }),
    ],
  },
  {
    id: "left-chest-badge",
    name: "Left-chest badge",
    description: "A small logo high on the wearer's left with a name under it.",
    slots: [image(0.6, 0.06, 0.28, 0.2), text(0.56, 0.28, 0.36, 0.045, ["NAME"], { weight: 600 })],
  },
  {
    id: "full-front-poster",
    name: "Full-front poster",
    description: "One picture filling the whole printable area.",
    slots: [image(0, 0, 1, 1)],
  },
  {
    id: "three-panel-grid",
    name: "Three-panel grid",
    description: "A wide picture on top and two side by side below it.",
    slots: [image(0.05, 0.06, 0.9, 0.4), image(0.05, 0.5, 0.435, 0.4), image(0.515, 0.5, 0.435, 0.4)],
  },
];

/** A template text layer's name: its lines joined by blanks, past 28 characters cut to 27 and "…". */
function slotName(lines: readonly string[], n: number): string {
  const joined = lines.join(" ").trim();
  if (joined === "") return `Text ${n}`;
  const chars = [...joined];
  return chars.length > 28 ? `${chars.slice(0, 27).join("")}…` : joined;
}

/** Lays the template's slots out as layers on the area, selected, in one undo step. */
export function applyTemplate(state: DesignState, area: Area | null, templateId: string): DesignResult {
  const template = layoutTemplates.find((t) => t.id === templateId);
  if (!area || !(area.widthMm > 0) || !(area.heightMm > 0) || !Number.isFinite(area.widthMm + area.heightMm))
    return refused(state, {
      code: "NO_PRINTABLE_AREA",
      layerId: null,
      message:
        "No platen with a printable area is active, so nothing can be placed in millimetres. Choose a platen first.",
    });
  const taken = layerIds(state.doc);
  const layers: Layer[] = [];
  let images = 0;
  let texts = 0;
  for (const slot of template?.slots ?? []) {
    const placement = {
      ...defaultPlacement,
      xMm: slot.x * area.widthMm,
      yMm: slot.y * area.heightMm,
      widthMm: slot.w * area.widthMm,
      heightMm: slot.h * area.heightMm,
    };
    if (!(placement.widthMm > 0 && placement.heightMm > 0)) continue;
    const id = freshId("obj", taken);
    taken.add(id);
    const common = { id, visible: true, locked: false, placement, opacity: 1 };
    if (slot.kind === "image") {
      images++;
      layers.push({ ...common, kind: "image", artworkId: "", name: `Image ${images}` } satisfies ImageLayer);
    } else {
      texts++;
      const merged = mergeTextStyle(defaultTextStyle, slot.style);
      // Without a given size the lines fill the slot's height.
      const style =
        slot.style.fontSizeMm === undefined
          ? mergeTextStyle(merged, {
              fontSizeMm: (placement.heightMm / (Math.max(1, slot.lines.length) * merged.lineHeight)) * 0.72,
            })
          : merged;
      layers.push({
        ...common,
        kind: "text",
        text: slot.lines.join("\n"),
        style,
        name: slotName(slot.lines, texts),
      } satisfies TextLayer);
    }
  }
  if (layers.length === 0)
    return refused(state, {
      code: "TEMPLATE_EMPTY",
      layerId: null,
      message: `“${template?.name ?? templateId}” produced no layers on this platen, so nothing was added.`,
    });
  const ids = layers.map((l) => l.id);
  const doc = { ...state.doc, objects: [...state.doc.objects, ...layers], selectedIds: ids };
  const next = commit(state, doc);
  return {
    state: next,
    changed: next !== state,
    snappedTo: [],
    snapMoved: false,
    outside: overhangReports(doc, area, ids),
    refusals: [],
  };
}

export type PreviewMark =
  | { kind: "image"; x: number; y: number; width: number; height: number }
  | { kind: "line"; x: number; y: number; width: number; height: number };

export const previewSize = { width: 100, height: 140 } as const;

/**
 * The template drawn on its 100 × 140 card: image slots as boxes, each text line as a bar 60 % of
 * the line's height, as wide as 0.30 + 0.62 × its share of the longest line, aligned as the text.
 */
export function templatePreview(template: LayoutTemplate): PreviewMark[] {
  const { width: W, height: H } = previewSize;
  const marks: PreviewMark[] = [];
  for (const slot of template.slots) {
    const x = slot.x * W;
    const y = slot.y * H;
    const w = slot.w * W;
    const h = slot.h * H;
    if (slot.kind === "image") {
      marks.push({ kind: "image", x, y, width: w, height: h });
      continue;
    }
    const align = slot.style.align ?? defaultTextStyle.align;
    const longest = Math.max(1, ...slot.lines.map((l) => [...l].length));
    const lineH = h / Math.max(1, slot.lines.length);
    slot.lines.forEach((line, i) => {
      const bw = w * (0.3 + 0.62 * ([...line].length / longest));
      const bh = lineH * 0.6;
      const bx = align === "left" ? x : align === "right" ? x + w - bw : x + (w - bw) / 2;
      marks.push({ kind: "line", x: bx, y: y + i * lineH + (lineH - bh) / 2, width: bw, height: bh });
    });
  }
  return marks;
}
