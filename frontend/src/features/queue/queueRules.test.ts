import { describe, expect, it } from "vitest";
import type { ChannelCoverage, JobData, JobStatus } from "../../api/records.gen";
import { defaultCostProfile } from "../../model/costProfile";
import { coveragePercent, stalenessLine } from "./proofText";
import {
  clearOneByOne,
  clearPlan,
  clearQuestion,
  clearReport,
  fileSafeName,
  inkEstimate,
  printingProgress,
  queueInkTotal,
} from "./queueRules";

const job = (id: string, status: JobStatus) => ({ id, status }) as JobData;
const queue = (...statuses: JobStatus[]) => statuses.map((s, i) => job(`j${i}`, s));

describe("bulk clearing", () => {
  it.each([
    {
      name: "groups by count, then by status name; working jobs are kept",
      jobs: queue("ERROR", "COMPLETE", "PRINTING", "COMPLETE", "CANCELED", "PAUSED", "RIP", "PREPARING"),
      groups: ["COMPLETE:2", "CANCELED:1", "ERROR:1"],
      kept: 4,
      keptStatuses: ["paused", "preparing", "printing", "rip"],
    },
    {
      name: "nothing clearable",
      jobs: queue("PRINTING", "PAUSED"),
      groups: [],
      kept: 2,
      keptStatuses: ["paused", "printing"],
    },
    {
      name: "every waiting and finished status is clearable",
      jobs: queue("READY", "HELD", "HELD", "COMPLETE", "ERROR", "CANCELED"),
      groups: ["HELD:2", "CANCELED:1", "COMPLETE:1", "ERROR:1", "READY:1"],
      kept: 0,
      keptStatuses: [],
    },
  ])("$name", ({ jobs, groups, kept, keptStatuses }) => {
    const plan = clearPlan(jobs);
    expect(plan.groups.map((g) => `${g.status}:${g.ids.length}`)).toEqual(groups);
    expect(plan.kept).toBe(kept);
    expect(plan.keptStatuses).toEqual(keptStatuses);
    expect(plan.all.length + plan.kept).toBe(jobs.length);
  });

  const twoDoneOnePrinting = clearPlan(queue("COMPLETE", "PRINTING", "COMPLETE"));
  it.each([
    [
      "all, one job kept",
      twoDoneOnePrinting,
      null,
      "Delete 2 jobs from the queue? This cannot be undone. Artwork files are not touched.\n1 job is kept because they are printing — a job the machine is working on is never cleared in bulk.",
    ],
    [
      "all, two kept",
      clearPlan(queue("ERROR", "PAUSED", "RIP")),
      null,
      "Delete 1 job from the queue? This cannot be undone. Artwork files are not touched.\n2 jobs are kept because they are paused, rip — a job the machine is working on is never cleared in bulk.",
    ],
    [
      "all, nothing kept",
      clearPlan(queue("READY")),
      null,
      "Delete 1 job from the queue? This cannot be undone. Artwork files are not touched.",
    ],
    [
      "one status",
      twoDoneOnePrinting,
      "COMPLETE",
      "Delete 2 complete jobs? This removes the queue rows and cannot be undone. Artwork files are not touched.",
    ],
  ] as const)("asks first: %s", (_name, plan, status, text) => {
    expect(clearQuestion(plan, status)).toBe(text);
  });

  it("deletes one after another and stops at the first failure", async () => {
    const asked: string[] = [];
    const remove = async (id: string) => {
      asked.push(id);
      return id === "b" ? { kind: "failed", text: "Database error: locked" } : { kind: "done" };
    };
    expect(await clearOneByOne(["a", "b", "c"], remove)).toEqual({
      cleared: 1,
      total: 3,
      failure: "Database error: locked",
    });
    expect(asked).toEqual(["a", "b"]);
  });

  it.each([
    [
      { cleared: 2, total: 2, failure: null },
      null,
      1,
      "pane",
      "Cleared 2 job(s). 1 left in place (running or paused).",
    ],
    [{ cleared: 2, total: 2, failure: null }, null, 0, "pane", "Cleared 2 job(s)."],
    [{ cleared: 3, total: 3, failure: null }, "ERROR", 4, "pane", "Cleared 3 error job(s)."],
    [{ cleared: 1, total: 1, failure: null }, null, 2, "panel", "Cleared 1 job from Quorvex's queue."],
    [{ cleared: 5, total: 5, failure: null }, null, 0, "panel", "Cleared 5 jobs from Quorvex's queue."],
    [
      { cleared: 2, total: 2, failure: null },
      "HELD",
      0,
      "panel",
      "Cleared 2 held job(s) from Quorvex's queue.",
    ],
    [{ cleared: 1, total: 3, failure: "gone" }, null, 0, "panel", "Cleared 1 of 3 before failing: gone"],
  ] as const)("reports %j (%s, kept %d) in the %s", (result, status, kept, place, text) => {
    expect(clearReport(result, status, kept, place).text).toBe(text);
  });
});

describe("ink estimate column", () => {
  const coverage: ChannelCoverage[] = [
    { channel: "CYAN", coverage: 0.2, estimatedMl: 1.25 },
    { channel: "WHITE", coverage: 0.5, estimatedMl: 1.5 },
  ];
  const profile = { ...defaultCostProfile, inkPricesByPrinter: { p1: { CYAN: 1 } } };

  it.each([
    // printer, quantity → mL per print, job ink cost
    ["shop prices", "p0", 1, 2.75, 1.25 * 0.45 + 1.5 * 0.55],
    ["the printer's own price", "p1", 1, 2.75, 1.25 * 1 + 1.5 * 0.55],
    [
      "quantity multiplies the job cost, not the per-print figure",
      "p0",
      4,
      2.75,
      4 * (1.25 * 0.45 + 1.5 * 0.55),
    ],
  ])("%s", (_name, printer, quantity, ml, cost) => {
    const e = inkEstimate(coverage, profile, { printerProfileId: printer, quantity })!;
    expect(e.mlPerPrint).toBeCloseTo(ml, 9);
    expect(e.jobCost).toBeCloseTo(cost, 9);
  });

  it("a job without a RIP result has no estimate", () => {
    expect(inkEstimate(null, profile, { printerProfileId: "p0", quantity: 1 })).toBeNull();
  });

  it.each([
    ["none RIPped", [null, null], null],
    [
      "some missing",
      [inkEstimate(coverage, profile, { printerProfileId: "p0", quantity: 2 }), null],
      "Queue ink estimate: 5.5 mL, 2.78 ink cost across 1 RIPped job(s) (1 not RIPped, not included) — ESTIMATE, uncalibrated coverage model.",
    ],
    [
      "all RIPped",
      [
        inkEstimate(coverage, profile, { printerProfileId: "p0", quantity: 1 }),
        inkEstimate(coverage, profile, { printerProfileId: "p1", quantity: 1 }),
      ],
      "Queue ink estimate: 5.5 mL, 3.46 ink cost across 2 RIPped job(s) — ESTIMATE, uncalibrated coverage model.",
    ],
  ])("the footer total: %s", (_name, estimates, text) => {
    expect(queueInkTotal(estimates)).toBe(text);
  });
});

describe("printing progress", () => {
  it.each([
    [
      "no adapter",
      false,
      { progress: 0.5, isSimulation: false },
      "No printer connected · progress not known",
    ],
    ["no status read yet", true, null, "No printer connected · progress not known"],
    [
      "simulator without progress",
      true,
      { progress: null, isSimulation: true },
      "Simulated · no progress reported",
    ],
    ["printer without progress", true, { isSimulation: false }, "Progress not reported by the printer"],
  ])("%s", (_name, adapter, status, text) => {
    expect(printingProgress(adapter, status)).toEqual({ kind: "text", text });
  });

  it.each([
    [0.4, true, 0.4],
    [1.7, false, 1],
    [-0.2, false, 0],
  ])("progress %d (simulated %s) fills %d of the bar", (progress, sim, fraction) => {
    expect(printingProgress(true, { progress, isSimulation: sim })).toEqual({
      kind: "bar",
      fraction,
      simulated: sim,
    });
  });
});

describe("file names and the proof's texts", () => {
  it.each([
    ["Team tees", "Team tees"],
    ["a/b\\c:d", "a-b-c-d"],
    ["12:30 run / final", "12-30 run - final"],
  ])("%s is saved as %s", (name, safe) => expect(fileSafeName(name)).toBe(safe));

  it.each([
    [false, "Ripped at 2026-05-04 10:22, and the job's settings have not changed since."],
    [
      true,
      "Settings have changed since this was ripped at 2026-05-04 10:22. What you are looking at is NOT what would print now — re-RIP before trusting it.",
    ],
  ])("stale %s", (stale, line) => expect(stalenessLine(stale, "2026-05-04T10:22:31.5Z")).toBe(line));

  it.each([
    [0.1234, 12.34],
    [1.3, 100],
    [-0.1, 0],
    [Number.NaN, 0],
  ])("coverage %d meters as %d %%", (coverage, pct) =>
    expect(coveragePercent({ channel: "CYAN", coverage, estimatedMl: 0 })).toBeCloseTo(pct, 9),
  );
});
