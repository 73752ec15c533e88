import { describe, expect, it } from "vitest";
import type { CandidateStreamInfo, CandidateStreamKind, CommandClass } from "../../api/records.gen";
import { builtLine, defaultStreamName, needsConfirm, sizeText, sortStreams } from "./labModel";

const stream = (kind: CandidateStreamKind): CandidateStreamInfo => ({
  kind,
  label: JSON.stringify(kind),
  description: "",
  commandClasses: [],
  citation: "",
  warnings: [],
});

describe("protocol lab", () => {
  it("lists head clean, nozzle check, channel patterns in ink order, then jobs by id", () => {
    const kinds: CandidateStreamKind[] = [
      { kind: "RIPPED_JOB", jobId: "b" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "YELLOW" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "LIGHT_CYAN" },
      { kind: "NOZZLE_CHECK" },
      { kind: "RIPPED_JOB", jobId: "a" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "MAGENTA" },
      { kind: "HEAD_CLEAN" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "BLACK" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "CYAN" },
      { kind: "CHANNEL_TEST_PATTERN", channel: "LIGHT_MAGENTA" },
    ];
    expect(sortStreams(kinds.map(stream)).map((s) => defaultStreamName(s.kind))).toEqual([
      "candidate-head-clean.prn",
      "candidate-nozzle-check.prn",
      "candidate-channel-black.prn",
      "candidate-channel-cyan.prn",
      "candidate-channel-light-cyan.prn",
      "candidate-channel-magenta.prn",
      "candidate-channel-light-magenta.prn",
      "candidate-channel-yellow.prn",
      "candidate-job-a.prn",
      "candidate-job-b.prn",
    ]);
  });

  it.each([
    [["READ_ONLY"], false],
    [["READ_ONLY", "SAFE_PRINT"], false],
    [["SAFE_PRINT", "MAINTENANCE"], true],
    [["MOTION"], true],
    [["HIGH_RISK"], true],
    [[], false],
  ] as [CommandClass[], boolean][])("%j needs a second press: %s", (classes, confirm) => {
    expect(needsConfirm(classes)).toBe(confirm);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024, "1.0 MB"],
    [5 * 1024 * 1024 + 512 * 1024, "5.5 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("says what was written and that nothing was sent", () => {
    expect(
      builtLine({
        path: "/tmp/x.prn",
        byteCount: 80,
        sha256: "0123456789abcdef0123",
        commandClass: "MAINTENANCE",
        warnings: [],
      }),
    ).toBe("Written: /tmp/x.prn · 80 B (80 bytes) · sha256 0123456789ab… — BUILT, NOT SENT");
  });
});
