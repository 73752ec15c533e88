import { describe, expect, it } from "vitest";
import type { HistoryEntry, JobData, OrderSummary, RipResultView } from "../../api/records.gen";
import { defaultCostProfile } from "../../model/costProfile";
import { costBreakdown, inkLines } from "./costing";
import { dueState, localDayWindow, parseDueDate } from "./dates";
import type { ProvenancedValue } from "./knownValue";
import { ageText, combine, displayValue, known, notKnown, partialTotal } from "./knownValue";
import type { ItemDraft } from "./orders";
import { isClosed, nextStatus, orderTotal, parseItemDraft } from "./orders";
import { parseSubstrateEdit, newSubstrate } from "./substrates";
import { todayFigures } from "./todayFigures";

// A fixed clock: 16 Dec 2026 10:00 UTC.
const now = Date.UTC(2026, 11, 16, 10, 0, 0);

describe("known values", () => {
  const minute = 60_000;
  it.each([
    [0, "0s"],
    [59_999, "59s"],
    [minute, "1 min"],
    [59 * minute + 59_000, "59 min"],
    [60 * minute, "1 h"],
    [24 * 60 * minute - 1, "23 h"],
    [3 * 24 * 60 * minute, "3 days"],
    [NaN, "an unknown time"],
    [-1, "an unknown time"],
  ])("age %d ms reads %s", (ms, text) => expect(ageText(ms)).toBe(text));

  it.each<[string, ProvenancedValue<number>, { text: string; tag: string; caveat?: string }]>([
    ["not known", notKnown("no link"), { text: "Not known", tag: "no link" }],
    ["live", known(3, "DEVICE_LIVE"), { text: "3", tag: "from the machine" }],
    [
      "cached with age",
      known(3, "DEVICE_CACHED", { ageMs: 120_000 }),
      { text: "3", tag: "from the machine, cached 2 min ago" },
    ],
    [
      "cached without a usable age",
      known(3, "DEVICE_CACHED", { ageMs: NaN }),
      {
        text: "Not known",
        tag: "The machine reported this from a cache with no usable timestamp, so it cannot be told from a live reading.",
      },
    ],
    [
      "derived with age and caveat",
      known(3, "DERIVED", { ageMs: 5000, caveat: "c" }),
      { text: "3", tag: "calculated, includes a reading 5s old", caveat: "c" },
    ],
  ])("display: %s", (_, value, shown) => expect(displayValue(value, String)).toEqual(shown));

  it("combines: the first reason with a count, unknowable only when all missing parts are", () => {
    const sum = (v: number[]) => v.reduce((a, b) => a + b, 0);
    expect(combine([known(1, "OPERATOR"), notKnown("a", true), notKnown("b", false)], sum)).toEqual(
      notKnown("a (and 1 more like it)", false),
    );
    expect(combine([notKnown("a", true)], sum)).toEqual(notKnown("a", true));
    expect(
      combine([known(1, "OPERATOR", { ageMs: 5 }), known(2, "DEVICE_CACHED", { ageMs: 9 })], sum),
    ).toEqual({
      known: true,
      value: 3,
      from: "DERIVED",
      ageMs: 9,
    });
  });

  it("partial totals cover the known parts and say what is left out", () => {
    const total = partialTotal([known(2, "APP_RECORD"), notKnown("x"), known(3, "APP_RECORD", { ageMs: 7 })]);
    expect(total).toMatchObject({
      known: true,
      value: 5,
      from: "DERIVED",
      ageMs: 7,
      caveat: "Covers 2 of 3.",
    });
    expect(partialTotal([notKnown("x", true), notKnown("y", true)])).toEqual(
      notKnown("Nothing in this group could be measured (2 item(s)), so there is no total to show.", true),
    );
    expect(partialTotal([notKnown("x", true), notKnown("y")])).toMatchObject({ unknowable: false });
    expect(partialTotal([])).toMatchObject({ known: false, unknowable: false });
  });
});

describe("local day window", () => {
  it.each([
    [0, "2026-12-16", Date.UTC(2026, 11, 16)],
    [-720, "2026-12-15", Date.UTC(2026, 11, 15, 12)],
    [840, "2026-12-17", Date.UTC(2026, 11, 16, 10)],
    [600, "2026-12-16", Date.UTC(2026, 11, 15, 14)],
    [-600, "2026-12-16", Date.UTC(2026, 11, 16, 10)],
  ])("offset %d is the day %s", (offset, label, start) => {
    expect(localDayWindow(now, offset)).toEqual({ startMs: start, endMs: start + 86_400_000, label });
  });
  it.each([-721, 841, 900, NaN])("offset %d is not usable", (offset) =>
    expect(localDayWindow(now, offset)).toBeNull(),
  );
  it("an instant that is not a number is not usable", () => expect(localDayWindow(NaN, 0)).toBeNull());
});

describe("due dates", () => {
  it.each([
    ["2026-02-28", true],
    ["2026-02-30", false],
    [" 2026-12-16 ", true],
    ["2026-1-16", false],
    ["16/12/2026", false],
  ])("%s counts: %s", (text, counts) => expect(parseDueDate(text) !== null).toBe(counts));

  it.each([
    ["2026-12-15", false, { overdue: true, dueToday: false, hint: "1 day late" }],
    ["2026-12-10", false, { overdue: true, dueToday: false, hint: "6 days late" }],
    ["2026-12-16", false, { overdue: false, dueToday: true, hint: "due today" }],
    ["2026-12-17", false, { overdue: false, dueToday: false, hint: "due tomorrow" }],
    ["2027-01-16", false, { overdue: false, dueToday: false, hint: "in 31 days" }],
    ["2026-12-15", true, { overdue: false, dueToday: false, hint: null }],
    ["soon", false, { overdue: false, dueToday: false, hint: null }],
  ])("due %s (closed %s)", (due, closed, state) =>
    expect(dueState(due, "2026-12-16", closed)).toMatchObject(state),
  );
});

describe("order status only moves forward", () => {
  it.each([
    ["NEW", "IN_PROGRESS", false],
    ["IN_PROGRESS", "READY", false],
    ["READY", "DELIVERED", false],
    ["DELIVERED", null, true],
    ["CANCELED", null, true],
  ] as const)("%s → %s (closed %s)", (from, to, closed) => {
    expect(nextStatus(from)).toBe(to);
    expect(isClosed(from)).toBe(closed);
  });
});

describe("item editor", () => {
  const draft = (d: Partial<ItemDraft>): ItemDraft => ({
    id: "",
    description: "Tee",
    quantity: "1",
    unitPrice: "",
    jobId: null,
    substrateId: null,
    ...d,
  });
  it.each<[Partial<ItemDraft>, { quantity?: number; unitPrice?: number | null } | string]>([
    [{ quantity: "3 pcs" }, { quantity: 3, unitPrice: null }],
    [{ quantity: "2.5" }, { quantity: 2 }],
    [{ unitPrice: "12,5" }, { unitPrice: 12.5 }],
    [{ unitPrice: " 0 " }, { unitPrice: 0 }],
    [{ description: "  " }, "Item description must not be empty."],
    [{ quantity: "0" }, "Item quantity must be a whole number of 1 or more."],
    [{ quantity: "pcs" }, "Item quantity must be a whole number of 1 or more."],
    [{ unitPrice: "-1" }, "Unit price must be a non-negative number, or empty for no price."],
    [{ unitPrice: "ten" }, "Unit price must be a non-negative number, or empty for no price."],
  ])("%j", (input, expected) => {
    const parsed = parseItemDraft(draft(input), "o1");
    if (typeof expected === "string") expect(parsed).toEqual({ ok: false, error: expected });
    else expect(parsed).toMatchObject({ ok: true, item: { orderId: "o1", createdAt: "", ...expected } });
  });

  it("totals the priced lines and marks an unpriced one as partial", () => {
    const item = (quantity: number, unitPrice: number | null) => ({
      id: "",
      orderId: "o",
      description: "d",
      quantity,
      unitPrice,
      createdAt: "",
    });
    expect(orderTotal([item(2, 10), item(1, null)])).toEqual({ total: 20, partial: true });
    expect(orderTotal([item(1, null)])).toEqual({ total: null, partial: false });
    expect(orderTotal([])).toEqual({ total: null, partial: false });
  });
});

describe("substrate editor", () => {
  it.each([
    ["1,5", "", { costPerUnit: 1.5, maxThicknessMm: null }],
    ["", "2.5", { costPerUnit: null, maxThicknessMm: 2.5 }],
    ["-1", "", "Cost must be a non-negative number, or empty for no cost."],
    ["x", "", "Cost must be a non-negative number, or empty for no cost."],
    ["", "0", "Max thickness must be a positive number of mm, or empty."],
  ])("cost %j thickness %j", (cost, thickness, expected) => {
    const parsed = parseSubstrateEdit(newSubstrate(), cost, thickness);
    if (typeof expected === "string") expect(parsed).toEqual({ ok: false, error: expected });
    else expect(parsed).toMatchObject({ ok: true, substrate: expected });
  });
});

describe("cost breakdown", () => {
  it("prices one print at the shop defaults", () => {
    const lines = inkLines(
      defaultCostProfile,
      null,
      [
        { channel: "CYAN", coverage: 0, estimatedMl: 2 },
        { channel: "WHITE", coverage: 0, estimatedMl: 1.5 },
      ],
      1,
    );
    const b = costBreakdown(defaultCostProfile, lines, 1);
    expect(b.inkColor).toBeCloseTo(0.9);
    expect(b.inkWhite).toBeCloseTo(0.825);
    expect(b.directCost).toBeCloseTo(7.575);
    expect(b.totalCost).toBeCloseTo(9.09);
    expect(b.suggestedPrice).toBeCloseTo(22.725);
  });
  it("caps the margin at 99 % and uses a printer's own price of 0", () => {
    const profile = { ...defaultCostProfile, targetMarginPct: 150, inkPricesByPrinter: { p: { WHITE: 0 } } };
    const lines = inkLines(profile, "p", [{ channel: "WHITE", coverage: 0, estimatedMl: 4 }], 1);
    expect(lines[0]).toMatchObject({ cost: 0, priceSource: "printer" });
    const b = costBreakdown(profile, lines, 1);
    expect(b.suggestedPrice).toBeCloseTo(b.totalCost * 100);
  });
});

describe("today's figures", () => {
  const job = (id: string, j: Partial<JobData> = {}): JobData =>
    ({ id, name: `job ${id}`, quantity: 1, completedQuantity: 1, status: "COMPLETE", ...j }) as JobData;
  const entry = (e: Partial<HistoryEntry> & { job: JobData }): HistoryEntry => ({
    id: Math.random().toString(),
    completedAt: "2026-12-16T09:00:00Z",
    settingsHash: "h",
    ...e,
  });
  const rip = (hash: string, color: number, white: number) =>
    ({
      settingsHash: hash,
      coverage: [
        { channel: "CYAN", coverage: 0, estimatedMl: color },
        { channel: "WHITE", coverage: 0, estimatedMl: white },
      ],
    }) as RipResultView;
  const order = (
    status: OrderSummary["order"]["status"],
    updatedAt: string,
    total: number | null,
    unpriced = false,
  ): OrderSummary => ({
    order: { id: updatedAt, customerId: "c", status, notes: "", createdAt: "", updatedAt },
    customerName: "Ada",
    itemCount: 1,
    total,
    hasUnpricedItems: unpriced,
  });
  const base = { nowMs: now, offsetMinutes: 0, history: [], ripInfo: {}, orders: [] };

  it("counts one run per job, system-print pieces as the ones still to do, and failures", () => {
    const f = todayFigures({
      ...base,
      history: [
        entry({ job: job("a", { completedQuantity: 2 }), completedAt: "2026-12-16T08:00:00Z" }),
        entry({ job: job("a", { completedQuantity: 3 }), completedAt: "2026-12-16T09:00:00Z" }),
        entry({
          job: job("s", { quantity: 10, completedQuantity: 4, status: "READY" }),
          systemPrint: { queue: "q" },
        }),
        entry({ job: job("e", { status: "ERROR", completedQuantity: 1 }) }),
        entry({ job: job("y"), completedAt: "2026-12-15T23:59:59Z" }),
        entry({ job: job("u"), completedAt: "whenever" }),
      ],
    });
    expect(f.dayLabel).toBe("2026-12-16");
    expect(f.jobsCompleted).toMatchObject({ known: true, value: 2, from: "APP_RECORD" });
    expect(f.piecesCompleted).toMatchObject({ value: 3 + 6 + 1 });
    expect(f.failedJobs).toMatchObject({ value: 1 });
    expect(f.jobsCompleted.known && f.jobsCompleted.caveat).toContain(
      " 1 history row carries an unreadable completion time and could not be placed in any day, so this is a floor.",
    );
  });

  it("puts ink only against rasters confirmed to be the ones that ran", () => {
    const f = todayFigures({
      ...base,
      history: [
        entry({ job: job("a", { completedQuantity: 2 }) }),
        entry({ job: job("b"), settingsHash: null }),
        entry({ job: job("c") }),
        entry({ job: job("d") }),
      ],
      ripInfo: { a: rip("h", 1.5, 1), c: rip("other", 9, 9), d: null },
    });
    expect(f.inkMl).toMatchObject({ known: true, value: 5, from: "DERIVED" });
    expect(f.colorInkMl).toMatchObject({ value: 3 });
    expect(f.whiteInkMl).toMatchObject({ value: 2 });
    expect(f.inkMl.known && f.inkMl.caveat).toContain(
      "Covers 1 of 4 job(s) recorded today; the rest have no raster this app can confirm as the one that ran",
    );
    const none = todayFigures({ ...base, history: [entry({ job: job("x") })], ripInfo: {} });
    expect(none.inkMl).toEqual(
      notKnown(
        'This app has not asked whether a raster is on file for "job x", so its ink cannot be estimated yet. Fetching the job\'s raster would answer.',
      ),
    );
  });

  it("credits a delivered order to the day of its last change", () => {
    const f = todayFigures({
      ...base,
      orders: [
        order("DELIVERED", "2026-12-16T08:00:00Z", 20, true),
        order("DELIVERED", "2026-12-16T09:00:00Z", null),
        order("DELIVERED", "2026-12-15T09:00:00Z", 99),
        order("READY", "2026-12-16T09:00:00Z", 50),
      ],
    });
    expect(f.revenue).toMatchObject({ known: true, value: 20, from: "DERIVED" });
    expect(f.revenue.known && f.revenue.caveat).toMatch(/^Covers 1 of 2 order\(s\) attributed to today\./);
    expect(todayFigures({ ...base }).revenue).toMatchObject({ known: true, value: 0, from: "APP_RECORD" });
  });

  it.each([
    ["history not loaded", { history: null }, "jobsCompleted", "The print history has not loaded yet"],
    ["rasters not loaded", { ripInfo: null }, "inkMl", "Raster details have not loaded"],
    ["orders not loaded", { orders: null }, "revenue", "The order list has not loaded yet"],
    ["offset 900", { offsetMinutes: 900 }, "revenue", "The current time or time-zone offset"],
  ] as const)("%s: not known", (_, change, figure, why) => {
    const f = todayFigures({ ...base, ...change });
    expect(f[figure]).toMatchObject({ known: false });
    expect(!f[figure].known && f[figure].why).toContain(why);
  });
});
