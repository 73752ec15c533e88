import { describe, expect, it } from "vitest";
import type { HandoffDelivery } from "../../api/records.gen";
import {
  buildLedger,
  dayUnknownGroup,
  emptyText,
  localDayStart,
  notReadText,
  unreadableGroup,
} from "./ledger";

const delivery = (id: string, deliveredAt: string, files = [["art.png", 15_400]] as [string, number][]) =>
  ({
    id,
    jobId: "j",
    jobName: `Job ${id}`,
    folderId: "f",
    folderPath: "/srv/inbox",
    files: files.map(([fileName, bytes]) => ({ fileName, bytes, sha256: "ab".repeat(32) })),
    bytesTotal: files.reduce((s, [, b]) => s + b, 0),
    deliveredAt,
  }) as HandoffDelivery;

const labels = (l: ReturnType<typeof buildLedger>) =>
  l.kind === "groups" ? l.groups.map((g) => [g.label, g.rows.map((r) => `${r.id} ${r.time}`)]) : l.text;

describe("local day windows", () => {
  // 22:30 UTC: already the 11th far enough east, still the 10th everywhere else.
  const t = Date.parse("2026-03-10T22:30:00Z");
  it.each([
    [0, "2026-03-10T00:00:00.000Z"],
    [60, "2026-03-09T23:00:00.000Z"],
    [-300, "2026-03-10T05:00:00.000Z"],
    [840, "2026-03-10T10:00:00.000Z"],
    [-720, "2026-03-10T12:00:00.000Z"],
  ])("offset %d starts the day at %s", (offset, start) => {
    expect(new Date(localDayStart(t, offset)).toISOString()).toBe(start);
  });
});

describe("the deliveries ledger", () => {
  // 10:00 on 2026-03-10 in a zone one hour east of UTC.
  const now = Date.parse("2026-03-10T09:00:00Z");
  const east = 60;

  it.each([
    [null, notReadText],
    [[], emptyText],
  ])("%j reads %s", (deliveries, text) =>
    expect(buildLedger(deliveries, now, east)).toEqual({ kind: "text", text }),
  );

  it("groups by local day, newest first, equal times by id", () => {
    const ledger = buildLedger(
      [
        delivery("old", "2026-03-01T12:00:00Z"),
        delivery("late-yesterday", "2026-03-09T22:30:00Z"), // 23:30 local on the 9th
        delivery("b", "2026-03-09T23:15:00Z"), // 00:15 local today
        delivery("a", "2026-03-09T23:15:00Z"),
        delivery("noon", "2026-03-10T08:59:59+00:00"),
        delivery("broken-2", "yesterday"),
        delivery("broken-1", "2026-03-10"),
      ],
      now,
      east,
    );
    expect(labels(ledger)).toEqual([
      ["Today", ["noon 09:59:59", "a 00:15:00", "b 00:15:00"]],
      ["Yesterday", ["late-yesterday 23:30:00"]],
      ["2026-03-01", ["old 13:00:00"]],
      [unreadableGroup, ["broken-1 2026-03-10", "broken-2 yesterday"]],
    ]);
  });

  it.each([Number.NaN, 900, -721])(
    "an offset of %d puts readable deliveries under an unknown day",
    (offset) => {
      const ledger = buildLedger(
        [delivery("x", "nope"), delivery("a", "2026-03-01T12:00:00Z"), delivery("b", "2026-03-09T12:00:00Z")],
        now,
        offset,
      );
      expect(labels(ledger)).toEqual([
        [dayUnknownGroup, ["b 2026-03-09T12:00:00Z", "a 2026-03-01T12:00:00Z"]],
        [unreadableGroup, ["x nope"]],
      ]);
    },
  );

  it("each line names the job, the files and their size, and the folder", () => {
    const ledger = buildLedger(
      [
        delivery("one", "2026-03-10T08:00:00Z", [["art.png", 999]]),
        delivery("two", "2026-03-10T07:00:00Z", [
          ["art.png", 1_000_000],
          ["manifest.json", 234_567],
        ]),
      ],
      now,
      east,
    );
    expect(ledger.kind === "groups" && ledger.groups[0]!.rows.map((r) => r.line + r.fileNames)).toEqual([
      "Job one — 1 file (999 B) delivered to /srv/inbox — art.png",
      "Job two — 2 files (1.2 MB) delivered to /srv/inbox — art.png, manifest.json",
    ]);
  });
});
