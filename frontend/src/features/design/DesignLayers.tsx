// The design's layers as SVG in millimetres: each in a group placed by its box (centre, rotation,
// mirror), with its effective opacity, blend mode, tonal filter and mask clip; an unclipped path or
// picture is one element that carries all of these itself. Images draw their
// preview or a crossed placeholder, paths their outline scaled to the box, text the lines its
// layout gives. A layer is drawn again only when it, its groups or its picture changed.
import type { CSSProperties, ReactElement, SVGProps } from "react";
import type { Layer, PathLayer, TextLayer } from "../../model/design/document";
import { effectiveState, textStyleOf } from "../../model/design/document";
import type { Group } from "../../model/design/document";
import { filterText } from "../../model/design/flatten";
import { readPathData, transformPath, writePathData } from "../../model/design/paths";
import type { Measurer } from "../../model/design/textLayout";
import { emSizePx, fontString, layoutText } from "../../model/design/textLayout";
import { assetUrl } from "../../store/platform";

export type Picture = string | null;

/** The SVG transform that puts a layer's box where its placement says. */
const boxTransform = (l: Layer) => {
  const p = l.placement;
  return `translate(${p.xMm + p.widthMm / 2} ${p.yMm + p.heightMm / 2}) rotate(${p.rotationDeg})${
    p.mirrored ? " scale(-1 1)" : ""
  } translate(${-p.widthMm / 2} ${-p.heightMm / 2})`;
};

const clipped = (l: Layer) =>
  !!l.mask?.enabled && (l.mask.mode === "ellipse" || l.mask.mode === "rounded-rect");

/** A path's scale from its source outline to its box, and whether it is the same both ways. */
function pathScale(layer: PathLayer) {
  const p = layer.placement;
  const sx = p.widthMm / layer.sourceWidthMm;
  const sy = p.heightMm / layer.sourceHeightMm;
  return { sx, sy, uniform: Math.abs(sx - sy) <= 1e-9 * Math.max(sx, sy) };
}

// A path scaled the same both ways and not clipped takes its scale on its layer's group rather
// than on a group of its own: one transform fewer for the page to keep per layer.
const scaleOnGroup = (l: Layer): l is PathLayer => l.kind === "path" && !clipped(l) && pathScale(l).uniform;

/** The transform of a layer's group as drawn: its box's, and a path's scale where it goes there. */
export const layerTransform = (l: Layer) =>
  scaleOnGroup(l) ? `${boxTransform(l)} scale(${pathScale(l).sx})` : boxTransform(l);

function maskClip(id: string, layer: Layer): ReactElement | null {
  const m = layer.mask;
  if (!m?.enabled || (m.mode !== "ellipse" && m.mode !== "rounded-rect")) return null;
  const inset = Math.min(0.45, Math.max(0, m.inset ?? 0));
  const w = layer.placement.widthMm * (1 - 2 * inset);
  const h = layer.placement.heightMm * (1 - 2 * inset);
  const x = layer.placement.widthMm * inset;
  const y = layer.placement.heightMm * inset;
  return (
    <clipPath id={id}>
      {m.mode === "ellipse" ? (
        <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} />
      ) : (
        <rect x={x} y={y} width={w} height={h} rx={0.12 * Math.min(w, h)} />
      )}
    </clipPath>
  );
}

/** A path layer's outline as the attributes of its SVG path. */
function pathAttributes(layer: PathLayer): SVGProps<SVGPathElement> {
  const { sx, sy, uniform } = pathScale(layer);
  // A uniform scale scales the stroke by itself, which is √(sx·sy); a stretched box would stretch
  // the stroke too, so its outline is brought to the box's millimetres and stroked there.
  const d = uniform
    ? layer.pathData
    : writePathData(
        transformPath({ a: sx, b: 0, c: 0, d: sy, e: 0, f: 0 }, readPathData(layer.pathData).path),
      );
  const base = {
    d,
    transform: uniform && !scaleOnGroup(layer) ? `scale(${sx})` : undefined,
    fill: layer.fillHex ?? "none",
    // Nothing above a layer sets a fill rule, so the initial one (nonzero) need not be written.
    fillRule: layer.fillRule === "nonzero" ? undefined : layer.fillRule,
  };
  // Without an outline the stroke's attributes are left at their defaults (none), so a document of
  // hundreds of paths sets a third of the attributes.
  if (!layer.stroke) return base;
  return {
    ...base,
    stroke: layer.stroke.colorHex,
    strokeWidth: layer.stroke.widthMm * (uniform ? 1 : Math.sqrt(sx * sy)),
    strokeLinejoin: "miter",
    strokeLinecap: "butt",
    strokeMiterlimit: 4,
  };
}

/** A text layer's type as properties its lines inherit from the layer's element. */
function textInherited(layer: TextLayer, measurer: Measurer) {
  const style = textStyleOf(layer);
  // The type size is a capital H's height: the em size comes from the font's own H.
  const em = emSizePx(measurer, style, style.fontSizeMm);
  return {
    fill: style.colorHex,
    style: {
      font: fontString(style, em),
      whiteSpace: "pre",
      ...(style.letterSpacingMm !== 0 && { letterSpacing: `${style.letterSpacingMm}px` }),
    } as CSSProperties,
  };
}

/**
 * A text layer's lines as its layout places them, each a span of one text element that takes its
 * type from the layer's element. One text element per layer rather than one per line: the page lays
 * out and paints a text element's spans together, in about half the time of as many text elements.
 */
function textLines(layer: TextLayer, measurer: Measurer): ReactElement | null {
  const style = textStyleOf(layer);
  const box = { widthMm: layer.placement.widthMm, heightMm: layer.placement.heightMm };
  const layout = layoutText(measurer, layer.text, style, box);
  if (layout.lines.length === 0) return null;
  return (
    <text xmlSpace="preserve">
      {layout.lines.map((line, i) => (
        <tspan key={i} x={line.xMm} y={line.topMm + style.fontSizeMm}>
          {line.text}
        </tspan>
      ))}
    </text>
  );
}

/** A picture's element (carrying `outer` when it is its layer's one element), or the placeholder. */
function imageBody(layer: Layer, picture: Picture, outer?: SVGProps<SVGImageElement>): ReactElement {
  const { widthMm: w, heightMm: h } = layer.placement;
  if (picture)
    return (
      <image
        key={outer && layer.id}
        {...outer}
        href={assetUrl(picture)}
        width={w}
        height={h}
        preserveAspectRatio="none"
      />
    );
  return (
    <g className="design-layer__placeholder" fill="#f3f4f6" fillOpacity={0.35} stroke="#8a94a3">
      <rect x={0} y={0} width={w} height={h} vectorEffect="non-scaling-stroke" strokeDasharray="4 3" />
      <line x1={0} y1={0} x2={w} y2={h} vectorEffect="non-scaling-stroke" />
      <line x1={w} y1={0} x2={0} y2={h} vectorEffect="non-scaling-stroke" />
    </g>
  );
}

/**
 * A layer's drawing as the stage's elements, keyed by the layer's id; null when it is not shown.
 * Only plain SVG elements, no components or handlers: the stage puts them on the page itself
 * (`PlacedLayers`), one element (or one small group) per layer and nothing more to keep.
 */
export function drawLayer(
  layer: Layer,
  groups: readonly Group[],
  picture: Picture,
  measurer: Measurer,
): ReactElement | null {
  const eff = effectiveState(layer, groups);
  if (!eff.visible) return null;
  const clipId = `design-clip-${layer.id}`;
  const clip = clipped(layer);
  const opacity = eff.opacity * eff.maskFactor;
  // Only what differs from the defaults is written: a full opacity, no blend, no filter and no clip
  // add nothing to the layer's element.
  const outer = {
    className: "design-layer",
    "data-layer-id": layer.id,
    "data-kind": layer.kind,
    transform: layerTransform(layer),
    opacity: opacity === 1 ? undefined : opacity,
    style:
      (layer.blendMode && layer.blendMode !== "normal") || layer.adjustments
        ? {
            ...(layer.blendMode && layer.blendMode !== "normal" && { mixBlendMode: layer.blendMode }),
            ...(layer.adjustments && { filter: filterText(layer.adjustments) }),
          }
        : undefined,
  };
  // An unclipped path is its layer's one element: its box, opacity and effects apply to the path
  // as they would to a group holding only it. So is an unclipped picture.
  if (layer.kind === "path" && !clip)
    return <path key={layer.id} {...outer} {...pathAttributes(layer)} transform={outer.transform} />;
  if (layer.kind === "image" && picture && !clip) return imageBody(layer, picture, outer);
  // A text layer's type goes on its layer's group, which its lines inherit it from.
  const text = layer.kind === "text" ? textInherited(layer, measurer) : null;
  const body =
    layer.kind === "path" ? (
      <path {...pathAttributes(layer)} />
    ) : layer.kind === "text" ? (
      textLines(layer, measurer)
    ) : (
      imageBody(layer, picture)
    );
  return (
    <g key={layer.id} {...outer} {...(text && { fill: text.fill, style: { ...outer.style, ...text.style } })}>
      {clip ? (
        <>
          <defs>{maskClip(clipId, layer)}</defs>
          <g clipPath={`url(#${clipId})`}>{body}</g>
        </>
      ) : (
        body
      )}
    </g>
  );
}

type Drawn = { groups: readonly Group[]; picture: Picture; fonts: number; element: ReactElement | null };
// The drawings made for each measurer, by layer: an unchanged layer object gives back the very
// element it gave before, which the stage passes over without comparing anything under it. They are
// kept while the layer object lives, so coming back to the canvas reuses them too.
const drawings = new WeakMap<Measurer, WeakMap<Layer, Drawn>>();

/**
 * `drawLayer`, given again for the same layer object, groups, picture and `fonts` (a count bumped
 * whenever a font face arrives, as text is measured again then).
 */
export function layerDrawing(
  layer: Layer,
  groups: readonly Group[],
  picture: Picture,
  measurer: Measurer,
  fonts: number,
): ReactElement | null {
  let byLayer = drawings.get(measurer);
  if (!byLayer) drawings.set(measurer, (byLayer = new WeakMap()));
  const kept = byLayer.get(layer);
  if (
    kept &&
    kept.picture === picture &&
    (kept.fonts === fonts || layer.kind !== "text") &&
    kept.groups.length === groups.length &&
    kept.groups.every((g, i) => g === groups[i])
  )
    return kept.element;
  const element = drawLayer(layer, groups, picture, measurer);
  byLayer.set(layer, { groups, picture, fonts, element });
  return element;
}
