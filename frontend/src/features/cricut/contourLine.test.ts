import { describe, expect, it } from "vitest";
import { traceContour, defaultContourOptions } from "../../model/contourTrace";
import { newDesignState } from "../../model/design/document";
import { planFlatten } from "../../model/design/flatten";
import { canUndo, undo } from "../../model/design/history";
import { addContourLine, contourColour, contourLayerName } from "./contourLine";
import { blankCutDocument } from "./projects";

const artboard = { widthMm: 40, heightMm: 30 };

function squareTrace() {
  const w = 40;
  const alpha = new Uint8Array(w * 30);
  for (let y = 10; y < 20; y++) for (let x = 10; x < 20; x++) alpha[y * w + x] = 255;
  const t = traceContour(alpha, w, 30, 25.4, defaultContourOptions);
  if (!t.ok) throw new Error(t.error);
  return t.result;
}

describe("adding the contour cut line", () => {
  it("adds one cutting layer over the artboard that the flatten leaves out, as one undo step", () => {
    const start = newDesignState(blankCutDocument());
    const r = addContourLine(start, artboard, squareTrace());
    expect(r.refusals).toEqual([]);
    const layer = r.state.doc.objects[0];
    expect(layer).toMatchObject({
      kind: "path",
      name: contourLayerName,
      fillHex: null,
      fillRule: "evenodd",
      stroke: { colorHex: contourColour, widthMm: 0.25 },
      operation: "basic-cut",
      productionRole: "non-print",
      sourceWidthMm: 40,
      sourceHeightMm: 30,
      placement: { xMm: 0, yMm: 0, widthMm: 40, heightMm: 30, rotationDeg: 0, mirrored: false },
    });
    expect(planFlatten(r.state.doc, artboard, 300).ops).toEqual([]);
    expect(canUndo(r.state)).toBe(true);
    const back = undo(r.state);
    expect(back.ok && back.state.doc.objects).toEqual([]);
  });

  it("an empty trace is refused by the add with its reason", () => {
    const r = addContourLine(newDesignState(blankCutDocument()), artboard, {
      pathData: "",
      rings: [],
      outerCount: 0,
      holeCount: 0,
      touchesEdge: false,
    });
    expect(r.changed).toBe(false);
    expect(r.refusals.map((x) => x.message)).toEqual([
      "“Contour cut line” was not added: it has no outline (the path data is empty).",
      "None of the paths could be added, so the design is unchanged.",
    ]);
  });
});
