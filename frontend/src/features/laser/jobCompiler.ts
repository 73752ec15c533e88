// The laser job: a list of layers, one per artwork on the bed, compiled into one G-code program
// between one header and one footer, measured, checked against the bed and estimated; and the lists
// of reasons that refuse a start or a frame, the garment safety rules among them. Pure functions.
import type { LaserJobRecord, MachineSnapshot } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import {
  checkBoundsAgainstWorkArea,
  gcodeFooter,
  gcodePreamble,
  linesToGcode,
  spindleWordFor,
} from "./gcodeWriter";
import type { LaserOperation, Polyline, WorkArea } from "./gcodeWriter";
import { fibreLabels } from "./fabric";
import type { Fibre, GarmentFabric } from "./fabric";
import type { Bounds } from "./grbl";
import { ProgramWriter } from "./programWriter";
import type { RasterBody, RasterSettings, RasterSource } from "./raster";

export type LayerSettings = {
  powerPercent: number;
  speedMmMin: number;
  passes: number;
  lineIntervalMm: number;
  scanAngleDeg: number;
  overscanMm: number;
  constantPower: boolean;
  airAssist: boolean | null;
  sMax?: number;
};
export type VectorSource = { kind: "VECTOR"; polylines: readonly Polyline[] };
export type LaserLayer = {
  id: string;
  name: string;
  visible: boolean;
  operation: LaserOperation;
  settings: LayerSettings;
  source: VectorSource | RasterSource;
  order: number;
  artworkId: string;
};
export type LayerListState = { layers: LaserLayer[]; selectedLayerId: string | null };

export const defaultLayerSettings: LayerSettings = {
  powerPercent: 0,
  speedMmMin: 0,
  passes: 1,
  lineIntervalMm: 0,
  scanAngleDeg: 0,
  overscanMm: 0,
  constantPower: false,
  airAssist: null,
};

// ---- layer list ----

const idPrefix = "laser-layer-";

/** A fresh layer id: one above the highest number in use, then a few draws, then suffixes. */
export function nextLayerId(
  layers: readonly Pick<LaserLayer, "id">[],
  draw: () => number = Math.random,
): string {
  const taken = new Set(layers.map((l) => l.id));
  let highest = 0;
  for (const { id } of layers)
    if (id.startsWith(idPrefix)) {
      const rest = id.slice(idPrefix.length);
      if (/^\d+$/.test(rest)) highest = Math.max(highest, Number(rest));
    }
  const id = `${idPrefix}${highest + 1}`;
  if (!taken.has(id)) return id;
  for (let i = 0; i < 16; i++) {
    const candidate = `${idPrefix}${highest + 1 + Math.floor(draw() * 1_000_000)}`;
    if (!taken.has(candidate)) return candidate;
  }
  for (let n = 2; ; n++) if (!taken.has(`${id}-${n}`)) return `${id}-${n}`;
}

const renumber = (layers: LaserLayer[]) => layers.map((l, i) => (l.order === i ? l : { ...l, order: i }));
const keepSelection = (layers: LaserLayer[], selected: string | null) =>
  selected !== null && layers.some((l) => l.id === selected) ? selected : null;

export function addLayer(
  state: LayerListState,
  artworkId: string,
  fileName: string,
  source: VectorSource | RasterSource,
): LayerListState {
  const id = nextLayerId(state.layers);
  const name = fileName.trim() || artworkId.trim() || id;
  const layer: LaserLayer = {
    id,
    name,
    visible: true,
    operation: "OFF",
    settings: { ...defaultLayerSettings },
    source,
    order: state.layers.length,
    artworkId,
  };
  return { layers: [...state.layers, layer], selectedLayerId: id };
}

const mapLayer = (state: LayerListState, id: string, f: (l: LaserLayer) => LaserLayer): LayerListState => ({
  ...state,
  layers: state.layers.map((l) => (l.id === id ? f(l) : l)),
});

export function updateLayerSettings(
  state: LayerListState,
  id: string,
  patch: Partial<LayerSettings>,
): LayerListState {
  return mapLayer(state, id, (l) => {
    const settings = { ...l.settings };
    const numeric = [
      "powerPercent",
      "speedMmMin",
      "passes",
      "lineIntervalMm",
      "scanAngleDeg",
      "overscanMm",
    ] as const;
    for (const key of numeric) {
      const v = patch[key];
      if (typeof v === "number" && Number.isFinite(v)) settings[key] = v;
    }
    if (typeof patch.constantPower === "boolean") settings.constantPower = patch.constantPower;
    if (patch.airAssist !== undefined) settings.airAssist = patch.airAssist;
    if (typeof patch.sMax === "number" && Number.isFinite(patch.sMax) && patch.sMax > 0)
      settings.sMax = patch.sMax;
    return { ...l, settings };
  });
}

export const setLayerOperation = (state: LayerListState, id: string, operation: LaserOperation) =>
  mapLayer(state, id, (l) => ({
    ...l,
    operation,
    settings: { ...l.settings, constantPower: spindleWordFor(operation) === "M3" },
  }));

export const toggleLayerVisible = (state: LayerListState, id: string) =>
  mapLayer(state, id, (l) => ({ ...l, visible: !l.visible }));

export const selectLayer = (state: LayerListState, id: string | null): LayerListState => ({
  ...state,
  selectedLayerId: keepSelection(state.layers, id),
});

export function removeLayer(state: LayerListState, id: string): LayerListState {
  const layers = renumber(state.layers.filter((l) => l.id !== id));
  return { layers, selectedLayerId: keepSelection(layers, state.selectedLayerId) };
}

export function moveLayer(state: LayerListState, id: string, direction: "UP" | "DOWN"): LayerListState {
  const i = state.layers.findIndex((l) => l.id === id);
  const j = direction === "UP" ? i - 1 : i + 1;
  if (i < 0 || j < 0 || j >= state.layers.length) return state;
  const layers = [...state.layers];
  [layers[i], layers[j]] = [layers[j]!, layers[i]!];
  const renumbered = renumber(layers);
  return { layers: renumbered, selectedLayerId: keepSelection(renumbered, state.selectedLayerId) };
}

// ---- measurement ----

export { measureProgram } from "./programMeasure";
export type { Measurement, MeasuredMove, MoveKind } from "./programMeasure";

// ---- compile ----

export type CompileInput = {
  layers: readonly LaserLayer[];
  workAreaMm: WorkArea | null;
  origin: "LOWER_LEFT";
};
/** A raster layer's program: whole, as text (checked and spliced), or as a body that writes itself. */
export type RasterCompiler = (source: RasterSource, settings: RasterSettings) => string[] | RasterBody;
export type CompileOptions = {
  returnToOrigin?: boolean;
  moveOverheadSeconds?: number;
  rapidRateMmMin?: number | null;
  rasterToGcode?: RasterCompiler;
  /** How many program lines to keep with their comments in `gcode` (all when not given). */
  shownLines?: number;
};
export type CompiledJob = {
  /** The program's lines with their comments: all of them, or the first `shownLines`. */
  gcode: string[];
  /** Every program line as it is sent (comments removed, trimmed), a line feed between lines. */
  sendBytes: Uint8Array<ArrayBuffer>;
  boundsMm: Bounds | null;
  estimateSeconds: number | null;
  lineCount: number;
  /** Moves made by the layers, the footer's return to the origin not counted. */
  moveCount: number;
  travelMm: number;
  burnMm: number;
  perLayer: { layerId: string; lines: number; boundsMm: Bounds | null }[];
  blocking: string[];
  warnings: string[];
};

export const layerLabel = (l: Pick<LaserLayer, "id" | "name">) => `Layer "${l.name}" (id ${l.id})`;
const rapidWarning =
  "The machine's rapid rate is unknown ($110/$111 not read), so rapid travel is excluded from the time estimate — the real job will take longer. The estimate also ignores acceleration.";
const oneLine = (s: string) => s.replace(/[\r\n]+/g, " ").slice(0, 120);
const edgeNames = { MIN_X: "left", MIN_Y: "bottom", MAX_X: "right", MAX_Y: "top" } as const;

function union(a: Bounds | null, b: Bounds | null): Bounds | null {
  if (!a) return b;
  if (!b) return a;
  return {
    minX: Math.min(a.minX, b.minX),
    minY: Math.min(a.minY, b.minY),
    maxX: Math.max(a.maxX, b.maxX),
    maxY: Math.max(a.maxY, b.maxY),
  };
}

/** The body of a layer's program between the standard header and footer. */
function spliceBody(program: string[], what: string): string[] {
  const lines = [...program];
  while (lines.length && lines[lines.length - 1]!.trim() === "") lines.pop();
  const header = gcodePreamble();
  const footer = gcodeFooter(true);
  if (lines.length < header.length + footer.length)
    throw new Error(
      `${what} returned ${lines.length} lines, too few to contain the standard program header and footer. Layer generators must return a complete program in the shape linesToGcode produces.`,
    );
  header.forEach((want, i) => {
    if (lines[i] !== want)
      throw new Error(
        `${what} does not open with the standard program header (line ${i + 1} was "${lines[i]}", expected "${want}"). compileJob emits the header once for the whole job and cannot safely splice an unknown preamble.`,
      );
  });
  const start = lines.length - footer.length;
  footer.forEach((want, i) => {
    if (lines[start + i] !== want)
      throw new Error(
        `${what} does not close with the standard program footer (line ${start + i + 1} was "${lines[start + i]}", expected "${want}"). Dropping or altering the closing M5 is how a laser is left energized.`,
      );
  });
  return lines.slice(header.length, start);
}

export function compileJob(input: CompileInput, options: CompileOptions = {}): CompiledJob {
  const warnings: string[] = [];
  const blocking: string[] = [];
  const overhead =
    typeof options.moveOverheadSeconds === "number" &&
    Number.isFinite(options.moveOverheadSeconds) &&
    options.moveOverheadSeconds >= 0
      ? options.moveOverheadSeconds
      : 0.002;
  const rapidRate =
    typeof options.rapidRateMmMin === "number" &&
    Number.isFinite(options.rapidRateMmMin) &&
    options.rapidRateMmMin > 0
      ? options.rapidRateMmMin
      : null;

  const seen = new Set<string>();
  const repeated = new Set<string>();
  for (const l of input.layers) {
    if (seen.has(l.id) && !repeated.has(l.id)) {
      repeated.add(l.id);
      warnings.push(
        `Two layers share the id "${l.id}"; per-layer results and run progress cannot be told apart. Give every layer a unique id.`,
      );
    }
    seen.add(l.id);
    if (typeof l.order !== "number" || !Number.isFinite(l.order))
      warnings.push(
        `${layerLabel(l)} has a non-numeric order (${String(l.order)}); it will run last. Set a numeric order to control when it runs.`,
      );
  }
  const rank = (l: LaserLayer) =>
    typeof l.order === "number" && Number.isFinite(l.order) ? l.order : Infinity;
  const sorted = [...input.layers].sort((a, b) => rank(a) - rank(b));

  let failed = false;
  const checked: LaserLayer[] = [];
  for (const l of sorted) {
    const who = layerLabel(l);
    if (!l.visible) {
      warnings.push(
        `${who} was skipped: it is hidden. Nothing from it will be engraved — make it visible if it should run.`,
      );
      continue;
    }
    if (l.operation === "OFF") {
      warnings.push(
        `${who} was skipped: its operation is OFF. Nothing from it will be engraved — choose a real operation if it should run.`,
      );
      continue;
    }
    const s = l.settings;
    let ok = true;
    const block = (text: string) => {
      blocking.push(text);
      ok = false;
    };
    if (!Number.isFinite(s.speedMmMin) || s.speedMmMin <= 0)
      block(
        `${who} has a non-positive or non-finite speed (${s.speedMmMin} mm/min). GRBL rejects a G1 with a zero feed, and no run time can be estimated for one; set a positive, finite feed rate.`,
      );
    if (!Number.isFinite(s.passes) || s.passes < 1)
      block(
        `${who} is set to ${s.passes} passes; a job must run at least 1 whole pass. Set passes to 1 or more, or hide the layer if it should not run.`,
      );
    else if (!Number.isInteger(s.passes))
      warnings.push(
        `${who} is set to ${s.passes} passes; only whole passes can run, so it will run ${Math.floor(s.passes)}.`,
      );
    if (!Number.isFinite(s.powerPercent) || s.powerPercent < 0 || s.powerPercent > 100)
      block(
        `${who} has power ${s.powerPercent}%, outside the valid 0–100% range. Power is a percentage of the controller's $30 maximum; enter a value between 0 and 100.`,
      );
    else if (s.powerPercent === 0)
      warnings.push(
        `${who} runs at 0% power — the head will trace the whole path and mark nothing. Raise the power, or set the layer to OFF if that is intended.`,
      );
    if (s.sMax !== undefined && !(Number.isFinite(s.sMax) && s.sMax > 0))
      block(
        `${who} has an invalid laser maximum (sMax ${s.sMax}). It must be the controller's positive $30 value; query the machine rather than guessing it.`,
      );
    if (l.operation === "CUT" && s.speedMmMin > 2000)
      warnings.push(
        `${who} is a CUT at ${s.speedMmMin} mm/min, far above the 2000 mm/min sanity threshold for cutting — check this is not an engrave speed left on a cut layer.`,
      );
    if (ok) checked.push(l);
    else failed = true;
  }

  const out = new ProgramWriter({
    shownLines: options.shownLines,
    moveOverheadSeconds: overhead,
    rapidRateMmMin: rapidRate,
  });
  for (const line of gcodePreamble()) out.line(line);
  const perLayer: CompiledJob["perLayer"] = [];
  const motionless: string[] = [];
  let boundsMm: Bounds | null = null;
  let layerMoves = 0;
  for (const l of checked) {
    const who = layerLabel(l);
    let body: string[] | RasterBody;
    try {
      if (l.source.kind === "VECTOR") {
        const text = linesToGcode(l.source.polylines, { ...l.settings, operation: l.operation });
        body = spliceBody(text.split("\n"), `${who}'s vector program`);
      } else {
        if (!options.rasterToGcode)
          throw new Error(
            "it is a raster layer but no raster compiler was supplied to compileJob. Pass options.rasterToGcode (from the raster module) — a raster layer is never silently dropped.",
          );
        const program = options.rasterToGcode(l.source, { ...l.settings, operation: l.operation });
        body = Array.isArray(program) ? spliceBody(program, `${who}'s raster program`) : program;
      }
    } catch (e) {
      blocking.push(`${who} could not be compiled: ${errorText(e)}`);
      failed = true;
      continue;
    }
    const s = l.settings;
    out.beginSection();
    out.line(
      `; ---- layer ${oneLine(l.id)} "${oneLine(l.name)}" — ${l.operation}, ${s.powerPercent}% power, ${s.speedMmMin} mm/min, ${s.passes} pass(es)`,
    );
    if (Array.isArray(body)) for (const line of body) out.line(line);
    else
      try {
        body.write(out);
      } catch (e) {
        // A raster body writes itself and can refuse part-way (a coordinate too large to write):
        // the layer fails like one whose program could not be made, and the job is blocked.
        blocking.push(`${who} could not be compiled: ${errorText(e)}`);
        failed = true;
      }
    const section = out.endSection();
    if (section.moves === 0)
      motionless.push(
        `${who} produced no motion — it has no drawable geometry, so nothing from it will be engraved.`,
      );
    layerMoves += section.moves;
    perLayer.push({ layerId: l.id, lines: section.lines, boundsMm: section.boundsMm });
    boundsMm = union(boundsMm, section.boundsMm);
  }
  for (const line of gcodeFooter(options.returnToOrigin ?? true)) out.line(line);

  const measure = out.measure;
  const problems = measure.problems;
  blocking.push(...problems);
  warnings.push(...motionless);

  const area = input.workAreaMm;
  if (!area)
    blocking.push(
      "The machine's work area is unknown, so bounds cannot be verified. Connect to the controller and query its travel limits ($130/$131) before running this job — a job run against an assumed bed size is how artwork ends up in the frame.",
    );
  else {
    try {
      for (const v of checkBoundsAgainstWorkArea(boundsMm, area).violations) {
        const axis = v.edge.endsWith("X") ? "X" : "Y";
        blocking.push(
          `Job geometry leaves the work area across the ${edgeNames[v.edge]} edge by ${v.overshootMm.toFixed(3)} mm: it reaches ${axis} ${v.actualMm.toFixed(3)} mm against a limit of ${v.limitMm.toFixed(3)} mm. Move or resize the artwork, or correct the work area, before running.`,
        );
      }
    } catch (e) {
      blocking.push(
        `The work area (${area.widthMm}×${area.heightMm} mm) is not usable, so bounds cannot be verified: ${errorText(e)}`,
      );
    }
  }
  // The footer's return to the origin is not what the job is for.
  if (layerMoves === 0)
    blocking.push(
      "The program is empty — no visible layer produced any motion, so there is nothing to run. Make a layer visible, give it a real operation, or add geometry to it.",
    );

  let estimateSeconds: number | null = null;
  if (!failed && problems.length === 0 && layerMoves > 0) {
    const estimate = measure.estimate();
    if (estimate.rapidExcluded) warnings.push(rapidWarning);
    estimateSeconds = estimate.seconds;
  }

  return {
    gcode: out.shown,
    sendBytes: out.sendBytes(),
    boundsMm,
    estimateSeconds,
    lineCount: out.lineCount,
    moveCount: layerMoves,
    travelMm: measure.travelMm,
    burnMm: measure.burnMm,
    perLayer,
    blocking,
    warnings,
  };
}

// ---- garment ----

export { defaultFabric, fibreLabels, garmentLabel, readFabric } from "./fabric";
export type { Fibre, GarmentFabric } from "./fabric";
export const pvcVinylRefusal =
  "PVC and vinyl release hydrogen chloride under a laser. This is not a setting that can be turned down — do not laser this material.";

const natural: readonly Fibre[] = ["COTTON", "LINEN", "HEMP", "DENIM_COTTON"];
const thermoplastic: readonly Fibre[] = ["POLYESTER", "NYLON", "ACRYLIC"];

const percentText = (p: number) => (Number.isInteger(p) ? `${p}%` : `${p.toFixed(1)}%`);

export function garmentReasons(fabric: GarmentFabric, layers: readonly LaserLayer[]): string[] {
  const out: string[] = [];
  if (fabric.hasAppliedPrint)
    out.push(
      "The area under the beam has a heat-pressed, plastisol or vinyl layer on it. Lasering PVC releases hydrogen chloride — it is harmful to breathe and it corrodes the machine from the inside. Engrave a bare area of the garment instead.",
    );
  const fibre = fabric.fibre;
  if (fibre === null)
    out.push(
      "The garment's fabric has not been stated, so the app cannot tell whether it chars or melts. State the fibre before firing.",
    );
  else if (fibre === "PVC_OR_VINYL") out.push(pvcVinylRefusal);
  else if (thermoplastic.includes(fibre))
    out.push(
      `${fibreLabels[fibre]} is thermoplastic: it melts and shrinks under the beam instead of charring, and the fumes are an irritant. Engraving it needs extraction and a test on scrap — this app will not start the job.`,
    );
  else if (fibre === "BLEND") {
    const p = fabric.syntheticPercent;
    if (p === null || !Number.isFinite(p))
      out.push(
        "The blend's synthetic content has not been stated. A blend behaves like its synthetic half under a laser, so the proportion decides whether this is safe.",
      );
    else if (p < 0 || p > 100) out.push("Synthetic content must be between 0% and 100%.");
  }
  if (layers.some((l) => l.visible && l.operation === "CUT"))
    out.push(
      "A CUT layer is set, and this job is on a garment. Cutting burns through the fabric and marks the panel behind it — switch the layer to ENGRAVE or FILL.",
    );
  return out;
}

export function garmentWarnings(fabric: GarmentFabric): string[] {
  const { fibre, syntheticPercent: p } = fabric;
  if (fibre === "BLEND" && p !== null && Number.isFinite(p) && p > 0)
    return [
      `This garment is ${percentText(p)} synthetic. The synthetic fraction melts rather than chars, so run extraction and test on a scrap of the same garment before committing a good one.`,
    ];
  if (fibre !== null && natural.includes(fibre))
    return [
      "There is nothing under a garment but the other side of it. Put a backing board under the layer being engraved, or the beam marks the back panel.",
    ];
  return [];
}

export const jobRecord = (
  layers: readonly LaserLayer[],
  onGarment: boolean,
  fabric: GarmentFabric,
): LaserJobRecord => ({
  onGarment,
  garmentFabricJson: onGarment ? JSON.stringify(fabric) : null,
  layersJson: JSON.stringify(
    layers.map((l) => ({ name: l.name, visible: l.visible, operation: l.operation, settings: l.settings })),
  ),
});

// ---- refusals ----

type LinkSnapshot = Pick<MachineSnapshot, "connState" | "lastError" | "status" | "job">;
export type CompiledForStart = Pick<CompiledJob, "blocking" | "moveCount" | "boundsMm">;

function linkReason(s: LinkSnapshot): string | null {
  if (s.connState === "DISCONNECTED") return "Not connected — connect the machine before starting a job.";
  if (s.connState === "CONNECTING") return "Still connecting — wait for the controller to answer.";
  if (s.connState === "ERROR")
    return s.lastError ? `Link error: ${s.lastError}` : "Link error — reconnect before starting a job.";
  if (!s.status)
    return "No status report yet — the controller has not said what state it is in. Query it before streaming a program.";
  switch (s.status.state) {
    case "IDLE":
      return null;
    case "ALARM":
      return "ALARM — the controller is halted and will refuse the program. Clear it with $X in the console, then re-home.";
    case "DOOR":
      return "Safety door is open — the controller refuses motion until it is closed.";
    case "SLEEP":
      return "Controller is asleep — reset it before starting a job.";
    case "CHECK":
      return "Check mode ($C) is on — the controller would read the program without moving or firing. Turn check mode off before running it for real.";
    case "HOLD":
      return "Controller is in feed hold — resume or reset it before starting a new job.";
    case "RUN":
    case "JOG":
    case "HOME":
      return `Controller is busy (${s.status.state}) — wait until it reports IDLE.`;
    default:
      return "The last status carries a link state, not a machine state — wait for a real report from the controller.";
  }
}

export type RefusalInput = {
  snapshot: LinkSnapshot;
  compiled: CompiledForStart | null;
  onGarment: boolean;
  fabric: GarmentFabric;
  layers: readonly LaserLayer[];
};

export function startRefusals(r: RefusalInput): string[] {
  const out: (string | null)[] = [linkReason(r.snapshot)];
  const job = r.snapshot.job?.state;
  if (job === "RUNNING")
    out.push("A job is already running — abort it or let it finish before starting another.");
  if (job === "PAUSED") out.push("A job is paused — resume it or abort it before starting another.");
  const c = r.compiled;
  if (!c) out.push("Nothing has been compiled yet — compile the job before starting it.");
  else if (c.blocking.some((t) => t)) out.push(...c.blocking);
  else if (c.moveCount === 0) out.push("The compiled program is empty — there is nothing to send.");
  else if (!c.boundsMm)
    out.push(
      "The compiled job reports no bounds, so it cannot be checked against the bed. Bounds that cannot be verified are not the same as bounds that fit.",
    );
  if (r.onGarment) out.push(...garmentReasons(r.fabric, r.layers));
  return [...new Set(out.filter((t): t is string => !!t))];
}

export function frameRefusals(r: RefusalInput): string[] {
  const out = startRefusals(r);
  if (r.compiled && !r.compiled.boundsMm) {
    const t = "The compiled job has no bounds, so there is nothing to frame.";
    if (!out.includes(t)) out.push(t);
  }
  return out;
}
