// The protocol lab's rules: the order of the candidate streams, which builds need a second press,
// the default file names and the result line.
import type {
  BuiltStream,
  CandidateStreamInfo,
  CandidateStreamKind,
  CommandClass,
} from "../../api/records.gen";

const channelOrder = ["BLACK", "CYAN", "LIGHT_CYAN", "MAGENTA", "LIGHT_MAGENTA", "YELLOW"];

function rank(k: CandidateStreamKind): [number, number, string] {
  switch (k.kind) {
    case "HEAD_CLEAN":
      return [0, 0, ""];
    case "NOZZLE_CHECK":
      return [1, 0, ""];
    case "CHANNEL_TEST_PATTERN": {
      const i = channelOrder.indexOf(k.channel);
      return [2, i < 0 ? channelOrder.length : i, k.channel];
    }
    case "RIPPED_JOB":
      return [3, 0, `RIPPED_JOB:${k.jobId}`];
  }
}

/** Head clean, nozzle check, channel patterns in ink order, then ripped jobs by id. */
export function sortStreams(list: CandidateStreamInfo[]): CandidateStreamInfo[] {
  return [...list].sort((a, b) => {
    const [ga, ia, sa] = rank(a.kind);
    const [gb, ib, sb] = rank(b.kind);
    return ga - gb || ia - ib || (sa < sb ? -1 : sa > sb ? 1 : 0);
  });
}

const confirmed: ReadonlySet<CommandClass> = new Set(["MAINTENANCE", "MOTION", "HIGH_RISK"]);

/** A stream that would command maintenance or motion builds only after a second press. */
export const needsConfirm = (classes: CommandClass[]) => classes.some((c) => confirmed.has(c));

export const classTone: Record<CommandClass, string> = {
  READ_ONLY: "neutral",
  SAFE_PRINT: "info",
  MAINTENANCE: "amber",
  MOTION: "error",
  HIGH_RISK: "error",
};

export const classLabel = (c: CommandClass) => c.replace(/_/g, " ");

/** The file a save prompt offers in `folder`. */
export const streamSavePath = (folder: string, k: CandidateStreamKind) =>
  `${folder.replace(/\/+$/, "")}/${defaultStreamName(k)}`;

export function defaultStreamName(k: CandidateStreamKind): string {
  switch (k.kind) {
    case "HEAD_CLEAN":
      return "candidate-head-clean.prn";
    case "NOZZLE_CHECK":
      return "candidate-nozzle-check.prn";
    case "CHANNEL_TEST_PATTERN":
      return `candidate-channel-${k.channel.toLowerCase().replace(/_/g, "-")}.prn`;
    case "RIPPED_JOB":
      return `candidate-job-${k.jobId}.prn`;
  }
}

export const streamKey = (k: CandidateStreamKind) =>
  k.kind === "CHANNEL_TEST_PATTERN"
    ? `${k.kind}:${k.channel}`
    : k.kind === "RIPPED_JOB"
      ? `${k.kind}:${k.jobId}`
      : k.kind;

/** B below 1 KB, else KB or MB with one decimal, 1024-based. */
export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export const builtLine = (b: BuiltStream) =>
  `Written: ${b.path} · ${sizeText(b.byteCount)} (${b.byteCount} bytes) · sha256 ${b.sha256.slice(0, 12)}… — BUILT, NOT SENT`;
