import { describe, expect, it } from "vitest";
import type { HistoryEntry, JobData, JobStatus, QueueSnapshot } from "../../api/records.gen";
import type { QueueReading } from "./jobsPanelRules";
import {
  dateTimeText,
  openJobMeta,
  openJobPill,
  openJobs,
  queuePill,
  readingOf,
  sentEntries,
  sentPill,
  spoolerNumber,
  spoolerQueries,
} from "./jobsPanelRules";

const local = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo - 1, d, h, mi);
const now = local(2026, 3, 5, 10, 0);

describe("date and time text", () => {
  it.each([
    ["today", local(2026, 3, 5, 0, 4).toISOString(), "Today 00:04"],
    ["yesterday, late", local(2026, 3, 4, 23, 59).toISOString(), "Yesterday 23:59"],
    ["two days ago", local(2026, 3, 3, 9, 7).toISOString(), "Mar 3, 09:07"],
    ["last year", local(2025, 12, 31, 18, 30).toISOString(), "Dec 31, 18:30"],
    ["not a date", "sometime", "sometime"],
  ])("%s", (_name, text, want) => expect(dateTimeText(text, now)).toBe(want));
});

const entry = (id: string, at: string, queue?: string, spoolerJobId?: string | null, jobId = "j1") =>
  ({
    id,
    completedAt: at,
    job: { id: jobId, name: `Job ${id}` },
    systemPrint: queue ? { queue, spoolerJobId } : null,
  }) as HistoryEntry;

describe("what was sent to the print queues", () => {
  it("keeps the newest 8 system prints, newest first, and asks each queue once", () => {
    const history = [
      entry("direct", "2026-03-05T09:00:00Z"),
      ...Array.from({ length: 10 }, (_, i) =>
        entry(`s${i}`, `2026-03-05T0${i}:00:00Z`, i % 2 ? "GT3" : "Epson", `q-${i}`),
      ),
    ];
    const sent = sentEntries(history);
    expect(sent.map((e) => e.id)).toEqual(["s9", "s8", "s7", "s6", "s5", "s4", "s3", "s2"]);
    expect(spoolerQueries(sent, "GT3_USB")).toEqual([
      { queue: "GT3", jobIds: ["q-9", "q-7", "q-5", "q-3"] },
      { queue: "Epson", jobIds: ["q-8", "q-6", "q-4", "q-2"] },
      { queue: "GT3_USB", jobIds: [] },
    ]);
  });

  it.each([
    ["GT3_USB-42", "42"],
    ["my-queue-7", "7"],
    ["15", "15"],
  ])("spooler job %s is job %s", (id, n) => expect(spoolerNumber(id)).toBe(n));

  const snap = (s: Partial<QueueSnapshot>): QueueSnapshot => ({
    queue: "GT3",
    state: "idle",
    pending: [],
    completedIds: [],
    ...s,
  });
  const read = (...snapshots: QueueSnapshot[]): QueueReading => ({ kind: "read", snapshots });
  const sent = entry("e", "2026-03-05T09:00:00Z", "GT3", "GT3-42");

  it.each([
    ["a print the app watched", entry("e", "x"), read(), "Printed"],
    ["a send without a job number", entry("e", "x", "GT3", null), read(), "Sent"],
    ["the queue not read yet", sent, { kind: "unread" } as QueueReading, "Checking…"],
    ["the read refused outside the desktop", sent, readingOf({}), "Status not readable"],
    ["the queue's own read failed", sent, read(snap({ error: "lpstat failed" })), "Status not readable"],
    ["printing now", sent, read(snap({ state: "printing", printingJobId: "GT3-42" })), "Printing now"],
    [
      "next after the one printing",
      sent,
      read(
        snap({
          state: "printing",
          printingJobId: "GT3-41",
          pending: [
            { id: "GT3-41", submitted: "" },
            { id: "GT3-42", submitted: "" },
          ],
        }),
      ),
      "Next in queue",
    ],
    [
      "third in line",
      sent,
      read(
        snap({
          pending: [
            { id: "GT3-40", submitted: "" },
            { id: "GT3-41", submitted: "" },
            { id: "GT3-42", submitted: "" },
          ],
        }),
      ),
      "Waiting (#3 in queue)",
    ],
    [
      "waiting in a stopped queue",
      sent,
      read(snap({ state: "disabled", pending: [{ id: "GT3-42", submitted: "" }] })),
      "Waiting — queue stopped",
    ],
    ["finished sending", sent, read(snap({ completedIds: ["GT3-42"] })), "Sent to printer"],
    ["gone from the queue", sent, read(snap({})), "No longer listed"],
  ])("%s", (_name, e, reading, label) => expect(sentPill(e, reading).label).toBe(label));

  it("a read failure reaches every row of that read with its text", () => {
    expect(sentPill(sent, readingOf(null))).toEqual({
      label: "Status not readable",
      detail: "Print queues can only be read in the desktop app.",
      tone: "error",
    });
    expect(sentPill(sent, read(snap({ error: "lpstat: No such queue" }))).detail).toBe(
      "lpstat: No such queue",
    );
  });

  it.each([
    [snap({ error: "no such queue" }), "Not readable", "no such queue"],
    [
      snap({
        state: "printing",
        printingJobId: "GT3-42",
        pending: [
          { id: "GT3-42", submitted: "" },
          { id: "GT3-43", submitted: "" },
        ],
      }),
      "Printing",
      "Sending Job e. 1 job waiting.",
    ],
    [
      snap({
        state: "disabled",
        message: "Paused by user.",
        pending: [
          { id: "a", submitted: "" },
          { id: "b", submitted: "" },
        ],
      }),
      "Stopped",
      "Paused by user. 2 jobs waiting. Nothing prints until the queue is resumed.",
    ],
    [snap({ state: "idle" }), "Idle", "Nothing waiting."],
    [snap({ state: "processing" }), "processing", ""],
  ])("queue summary %#", (s, label, detail) => {
    const pill = queuePill(s, (id) => (id === "GT3-42" ? "Job e" : null));
    expect([pill.label, pill.detail]).toEqual([label, detail]);
  });
});

const job = (id: string, status: JobStatus, queuePosition: number, extra: Partial<JobData> = {}) =>
  ({ id, name: id, status, queuePosition, quantity: 1, completedQuantity: 0, ...extra }) as JobData;

describe("jobs still open in the queue", () => {
  it("orders by priority, then queue position, and counts what does not fit", () => {
    const jobs = [
      job("done", "COMPLETE", 0),
      job("r2", "READY", 5),
      job("err", "ERROR", 1),
      job("r1", "READY", 2),
      job("p", "PRINTING", 9),
      job("h", "HELD", 3),
      job("rip", "RIP", 4),
      job("prep", "PREPARING", 8),
      job("pa", "PAUSED", 7),
      job("x", "CANCELED", 6),
      job("r3", "READY", 10),
    ];
    const { shown, more } = openJobs(jobs);
    expect(shown.map((j) => j.id)).toEqual(["p", "pa", "r1", "r2", "r3", "prep", "rip", "h"]);
    expect(more).toBe(1);
  });

  it.each([
    ["a ready job sent twice", job("a", "READY", 0), 2, "Sent 2×", "1 print · last sent Today 09:30"],
    [
      "a ready job sent once",
      job("a", "READY", 0, { quantity: 3, completedQuantity: 1 }),
      1,
      "Sent",
      "1 of 3 done · last sent Today 09:30",
    ],
    ["a ready job never sent", job("a", "READY", 0), 0, "Ready to send", "1 print"],
    ["a failed job", job("a", "ERROR", 0, { errorMessage: "Head strike" }), 0, "Error", "1 print"],
  ])("%s", (_name, j, sendCount, label, meta) => {
    const sends = Array.from({ length: sendCount }, (_, i) =>
      entry(`s${i}`, local(2026, 3, 5, 9, 30 - i).toISOString(), "GT3", `GT3-${i}`, "a"),
    );
    expect(openJobPill(j, sends, now).label).toBe(label);
    expect(openJobMeta(j, sends, now)).toBe(meta);
  });

  it("the detail of a sent job names the queue and when, in lower case", () => {
    const sends = [entry("s", local(2026, 3, 4, 17, 5).toISOString(), "GT3", "GT3-1", "a")];
    expect(openJobPill(job("a", "READY", 0), sends, now).detail).toMatch(
      /^Last handed to "GT3" yesterday 17:05\. /,
    );
    expect(openJobPill(job("a", "ERROR", 0), [], now).detail).toBe("This job failed.");
  });
});
