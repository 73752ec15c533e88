// Bringing an imported SVG into a cut project: the name it goes by, the artboard a new project gets,
// and adding its paths and groups to the design with the notice that says what came in and what did
// not. Every shape the design refuses is named in the notice, even when others were added.
import type { DesignState } from "../../model/design/document";
import { pathProblem } from "../../model/design/document";
import type { NewPath } from "../../model/design/operations";
import { addPaths } from "../../model/design/operations";
import type { SvgImport } from "../../model/svgImport";
import type { NoticeKind } from "../../store/slice";
import type { Artboard } from "./projects";
import type { Unit } from "./units";
import { formatPair } from "./units";

export type Imported = Extract<SvgImport, { ok: true }>;

/** The file's name without folders and without ".svg", or "Imported SVG". */
export function svgName(path: string): string {
  const base = path.split(/[\\/]/).pop() ?? "";
  return base.replace(/\.svg$/i, "").trim() || "Imported SVG";
}

const fits = (w: number, h: number, board: Artboard) =>
  w <= board.widthMm + 1e-6 && h <= board.heightMm + 1e-6;

/** 12 × 12 in when the file fits it, else 12 × 24 in when it fits that, else the file's own size. */
export function artboardFor(size: { widthMm: number; heightMm: number }): Artboard {
  for (const board of [
    { widthMm: 304.8, heightMm: 304.8 },
    { widthMm: 304.8, heightMm: 609.6 },
  ])
    if (fits(size.widthMm, size.heightMm, board)) return board;
  return { widthMm: size.widthMm, heightMm: size.heightMm };
}

export type ImportNotice = { kind: NoticeKind; text: string };
export type Added = { state: DesignState; added: number; notice: ImportNotice };

const count = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function addImport(
  state: DesignState,
  board: Artboard,
  result: Imported,
  name: string,
  unit: Unit,
): Added {
  const paths: NewPath[] = result.paths.map((p) => ({
    name: p.name,
    pathData: p.pathData,
    sourceWidthMm: p.sourceWidthMm,
    sourceHeightMm: p.sourceHeightMm,
    fillHex: p.fillHex,
    fillRule: p.fillRule,
    stroke: p.stroke,
    ...(p.operation !== undefined && { operation: p.operation }),
    placement: p.placement,
    ...(p.groupId !== undefined && { groupId: p.groupId }),
  }));
  const added = addPaths(state, board, paths, result.groups);
  const notes = [...result.warnings];
  const { widthMm, heightMm } = result.sizeMm;
  if (!fits(widthMm, heightMm, board))
    notes.push(
      `The file is ${formatPair(widthMm, heightMm, unit)}, larger than this artboard (${formatPair(board.widthMm, board.heightMm, unit)}); it was not scaled.`,
    );
  const refusals = added.refusals.map((r) => r.message);
  if (added.ids.length === 0)
    return {
      state,
      added: 0,
      notice: { kind: "error", text: [`Nothing from “${name}” was added.`, ...refusals, ...notes].join(" ") },
    };
  // The layers' opacity comes with the file; the paths were added as one undo step, which this keeps.
  const opacity = new Map<string, number>();
  // Add paths refuses exactly the paths with a problem and gives the others ids in order.
  const kept = result.paths.filter((_p, k) => pathProblem(paths[k]!) === null);
  kept.forEach((p, k) => opacity.set(added.ids[k]!, p.opacity));
  const objects = added.state.doc.objects.map((o) =>
    opacity.has(o.id) && opacity.get(o.id) !== o.opacity ? { ...o, opacity: opacity.get(o.id)! } : o,
  );
  const next = { ...added.state, doc: { ...added.state.doc, objects } };
  const groupCount = Object.keys(added.groupIds).length;
  const head = `Imported ${count(added.ids.length, "path")}${groupCount > 0 ? ` in ${count(groupCount, "group")}` : ""} from “${name}”.`;
  const all = [...refusals, ...notes];
  return {
    state: next,
    added: added.ids.length,
    notice:
      all.length === 0
        ? { kind: "success", text: head }
        : { kind: "warning", text: `${head} ${count(all.length, "note")}: ${all.join(" ")}` },
  };
}
