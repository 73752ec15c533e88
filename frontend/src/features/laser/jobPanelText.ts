// What the job panel writes: lengths, run time, progress, the end notices, the size of a job in a
// confirmation, and the summary of the layers that will fire. Pure functions.
import type { JobProgress } from "../../api/records.gen";
import type { LaserLayer } from "./jobCompiler";
import type { Bounds } from "./grbl";

const thousands = (n: number) => n.toLocaleString("en-US");

export const lineCountText = (n: number) => `${thousands(n)} lines`;

/** A length: the whole part with separators, a one-digit fraction only when there is one. */
export function lengthText(mm: number): string {
  let whole = Math.floor(mm);
  const fraction = mm - whole;
  if (fraction === 0) return `${thousands(whole)} mm`;
  let tenth = Math.round(fraction * 10);
  if (tenth >= 10) {
    whole += 1;
    tenth = 0;
  }
  return `${thousands(whole)}.${tenth} mm`;
}

export function runTimeText(seconds: number | null): string {
  if (seconds === null || !Number.isFinite(seconds)) return "not estimated";
  if (seconds < 1) return "under 1 s";
  const s = Math.round(seconds);
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, "0")} s`;
  return `${Math.floor(s / 3600)} h ${String(Math.floor((s % 3600) / 60)).padStart(2, "0")} min`;
}

export const ordinal = (n: number) => {
  const tens = n % 100;
  if (tens >= 11 && tens <= 13) return `${n}th`;
  return `${n}${["th", "st", "nd", "rd"][n % 10] ?? "th"}`;
};

export const jobStateLabel = (job: JobProgress | null | undefined) => {
  if (!job) return "no job has run";
  return {
    IDLE: "Idle",
    RUNNING: "Running",
    PAUSED: "Paused (feed hold)",
    COMPLETED: "Completed",
    ABORTED: "Aborted",
    ERRORED: "Errored",
  }[job.state];
};

// GRBL answers "ok" as a line enters its motion planner, not once the move has run, so progress
// counts lines acknowledged: the last of them may still be moving the head when the count is full.
export function progressText(job: JobProgress | null | undefined): string {
  if (!job) return "no job has run";
  if (!Number.isFinite(job.ackedLines)) return "acknowledged lines not reported";
  if (!(job.totalLines > 0)) return `${job.ackedLines} lines acknowledged / total unknown`;
  return `${thousands(job.ackedLines)} / ${thousands(job.totalLines)} lines acknowledged`;
}

export const progressCaveat =
  "Progress counts lines the controller has acknowledged: it takes each into its motion planner before running it, so the last moves may still run after the count is full. Lines only sent into its buffer are not counted.";

export function progressPercent(job: JobProgress | null | undefined): { value: number | null; text: string } {
  if (!job || !(job.totalLines > 0) || !Number.isFinite(job.ackedLines))
    return { value: null, text: "Not known" };
  const ratio = job.ackedLines / job.totalLines;
  if (ratio >= 1) return { value: 100, text: "100%" };
  const p = Math.floor(ratio * 100);
  return { value: p, text: `${p}%` };
}

export function endNotice(job: JobProgress | null | undefined): string | null {
  if (!job) return null;
  switch (job.state) {
    case "PAUSED":
      return "Feed hold. The program is still loaded — Resume continues it, Abort stops it for good.";
    case "ERRORED":
      return job.lastError
        ? `The stream halted on an error: ${job.lastError}`
        : "The stream halted on an error the controller did not name.";
    case "ABORTED":
      return "Aborted. The controller was fed-hold then soft-reset, so it has lost its position — re-home before running anything else.";
    case "COMPLETED":
      return job.ackedLines >= job.totalLines
        ? `Program complete — all ${thousands(job.totalLines)} lines acknowledged.`
        : `Program ended after ${progressText(job)}. Fewer lines were acknowledged than the program contains.`;
    default:
      return null;
  }
}

const sizeNumber = (v: number) => (Number.isInteger(v) ? String(v) : v.toFixed(1));

export function jobSizeText(b: Bounds | null): string {
  if (!b) return "size unknown";
  return `${sizeNumber(b.maxX - b.minX)} × ${sizeNumber(b.maxY - b.minY)} mm at X${sizeNumber(b.minX)} Y${sizeNumber(b.minY)} from the lower-left origin`;
}

export function layersSummary(layers: readonly LaserLayer[]): string {
  if (layers.length === 0) return "No layers.";
  const firing = layers.filter(willFire).length;
  if (firing === 0) return `No layer will fire — all ${layers.length} are hidden, off, or set to 0% power.`;
  return `${firing} of ${layers.length} layers will fire.`;
}

export const willFire = (l: LaserLayer) => l.visible && l.operation !== "OFF" && l.settings.powerPercent > 0;

/** The highest power of the visible layers that fire at all. */
export const highestPower = (layers: readonly LaserLayer[]) =>
  layers
    .filter((l) => l.visible && l.operation !== "OFF")
    .reduce<number | null>(
      (m, l) => (m === null ? l.settings.powerPercent : Math.max(m, l.settings.powerPercent)),
      null,
    );
