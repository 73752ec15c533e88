// A brush stroke's preview, drawn straight into its group on every move rather than through a
// render. The stroke being drawn grows by its end: each move redraws one path per copy from the
// outlines kept for the rest, so a long stroke's moves cost what a short one's do.
import type { BrushState, StrokePoint } from "../../model/design/brush";
import { LiveStroke } from "../../model/design/brush";
import type { Area } from "../../model/design/operations";

const svgNs = "http://www.w3.org/2000/svg";

export class StrokePreview {
  private live: {
    brush: BrushState;
    areaKey: string;
    stroke: LiveStroke;
    /** Each copy's group of preview paths, by the copy's list of finished pieces. */
    groups: Map<readonly string[], SVGGElement>;
  } | null = null;

  /** Draws the stroke so far into `g`; null points end the preview and empty the group. */
  draw(g: SVGGElement | null, points: readonly StrokePoint[] | null, brush: BrushState, area: Area): void {
    if (!points) {
      this.clear(g);
      return;
    }
    if (!g) return;
    const areaKey = `${area.widthMm}x${area.heightMm}`;
    if (this.live?.brush !== brush || this.live.areaKey !== areaKey)
      this.live = { brush, areaKey, stroke: new LiveStroke(brush, area), groups: new Map() };
    const { stroke, groups } = this.live;
    const path = () => document.createElementNS(svgNs, "path");
    // One group per copy: its finished pieces, drawn once each, then the growing piece, drawn again
    // on every move.
    const shown = stroke.updatePieces(points).map(({ pieces, tail }) => {
      let group = groups.get(pieces);
      if (!group) {
        group = document.createElementNS(svgNs, "g");
        group.appendChild(path());
        groups.set(pieces, group);
      }
      for (let k = group.childElementCount - 1; k < pieces.length; k++) {
        const piece = path();
        piece.setAttribute("d", pieces[k]!);
        group.insertBefore(piece, group.lastElementChild);
      }
      group.lastElementChild!.setAttribute("d", tail);
      return group;
    });
    if (shown.length !== g.childElementCount || shown.some((group, i) => g.children[i] !== group))
      g.replaceChildren(...shown);
  }

  /** Forgets the stroke and empties the group. */
  clear(g: SVGGElement | null): void {
    this.live = null;
    g?.replaceChildren();
  }
}
