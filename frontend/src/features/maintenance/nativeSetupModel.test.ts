import { describe, expect, it } from "vitest";
import type { NativeSetupView, PrinterProfileData, SetupStep, SlotAssignment } from "../../api/records.gen";
import {
  assignRole,
  assignmentProblem,
  canSendPass,
  engineAndQueueStep,
  epsonProfiles,
  feedCheck,
  queueChoices,
  setupChanged,
  setupHeadline,
  shiftCheck,
} from "./nativeSetupModel";

const steps = (...states: SetupStep["state"][]): SetupStep[] =>
  (["ENGINE", "QUEUE", "NOZZLES", "MARKS_MEDIA", "WHITE_SLOTS", "REGISTRATION"] as const).map((id, i) => ({
    id,
    state: states[i] ?? "BLOCKED",
    detail: `${id} detail`,
  }));
const view = (
  over: Partial<NativeSetupView["status"]> = {},
  assignment: SlotAssignment[] = [],
): NativeSetupView => ({
  setup: { profileId: "p", engineId: "e1", queue: "Shop", assignment },
  status: { steps: steps(), colourUnlocked: false, whiteUnlocked: false, ...over },
  slots: [],
  engines: [],
  isFlatbed: true,
  defaultFeedMm: 30,
  maxFeedMm: 400,
});

describe("the white-ink setup", () => {
  it.each([
    [{ whiteUnlocked: true, colourUnlocked: true }, "White ink ready: proved on this machine, step by step."],
    [{ colourUnlocked: true }, "Colour only: Quorvex's own prints work here. White is still locked."],
    [
      { steps: steps("DONE", "DONE", "TODO") },
      "Locked — 2 of 6 steps done. Nothing is sent until each is proved.",
    ],
  ])("headline %#", (status, text) => expect(setupHeadline(view(status))).toBe(text));

  it("joins the engine and queue steps into the first", () => {
    expect(engineAndQueueStep(view({ steps: steps("DONE", "TODO") }))).toEqual({
      done: false,
      detail: "ENGINE detail QUEUE detail",
    });
    expect(engineAndQueueStep(view({ steps: steps("DONE", "DONE") })).done).toBe(true);
  });

  it.each([
    ["", "Enter the starting feed in mm."],
    ["abc", "Enter the starting feed in mm."],
    ["-3", "The starting feed must be between 0 and 400 mm."],
    ["400.5", "The starting feed must be between 0 and 400 mm."],
    ["0", 0],
    [" 400 ", 400],
    ["12.5", 12.5],
  ])("starting feed %j", (text, expected) => {
    const r = feedCheck(text, 400);
    expect(r.ok ? r.mm : r.error).toBe(expected);
  });

  it.each([
    ["0", "0", true],
    ["-20", "20", true],
    ["20.1", "0", false],
    ["0", "", false],
    ["x", "1", false],
  ])("shift %s / %s", (x, y, ok) => {
    const r = shiftCheck(x, y);
    expect(r.ok).toBe(ok);
    if (!r.ok) expect(r.error).toBe("Shifts must be numbers within ±20 mm.");
  });

  const loaded: SlotAssignment[] = [
    { colorbyte: 0x12, role: "WHITE" },
    { colorbyte: 0x01, role: "CYAN" },
    { colorbyte: 0x00, role: "BLACK" },
  ];

  it("keeps the loaded order: replaced in place, appended when new, removed for Not used", () => {
    expect(assignRole(loaded, 0x01, "MAGENTA")).toEqual([
      { colorbyte: 0x12, role: "WHITE" },
      { colorbyte: 0x01, role: "MAGENTA" },
      { colorbyte: 0x00, role: "BLACK" },
    ]);
    expect(assignRole(loaded, 0x11, "WHITE").at(-1)).toEqual({ colorbyte: 0x11, role: "WHITE" });
    expect(assignRole(loaded, 0x12, "UNASSIGNED").map((a) => a.colorbyte)).toEqual([0x01, 0x00]);
  });

  it("an assignment changed and changed back is unchanged; a reordering is a change", () => {
    const v = view({}, loaded);
    const back = assignRole(assignRole(loaded, 0x01, "YELLOW"), 0x01, "CYAN");
    expect(setupChanged(v, "e1", "Shop", back)).toBe(false);
    expect(setupChanged(v, "e1", "Shop", [...loaded].reverse())).toBe(true);
    expect(setupChanged(v, "e2", "Shop", loaded)).toBe(true);
    expect(setupChanged(v, "e1", "", loaded)).toBe(true);
    expect(setupChanged(v, "e1", "Shop", assignRole(loaded, 0x05, "YELLOW"))).toBe(true);
  });

  it.each([
    [loaded, null],
    [[...loaded, { colorbyte: 0x11, role: "WHITE" }], null],
    [
      [...loaded, { colorbyte: 0x11, role: "WHITE" }, { colorbyte: 0x02, role: "WHITE" }],
      "White can go to at most two slots.",
    ],
    [[...loaded, { colorbyte: 0x02, role: "CYAN" }], "Cyan is assigned to more than one slot."],
    [
      [
        { colorbyte: 1, role: "WHITE2" },
        { colorbyte: 2, role: "WHITE2" },
      ],
      "White 2 is assigned to more than one slot.",
    ],
  ] as [SlotAssignment[], string | null][])("assignment problem %#", (a, text) =>
    expect(assignmentProblem(a)).toBe(text),
  );

  it("offers every profile that is not a GT-3, and the saved queue once", () => {
    const p = (id: string, baseEngine: string, printerType = "") =>
      ({ id, baseEngine, printerType }) as PrinterProfileData;
    expect(
      epsonProfiles([p("a", "Brother GT-3"), p("b", "epson-l1800"), p("c", "x", "gt-3 family")]).map(
        (x) => x.id,
      ),
    ).toEqual(["b"]);
    expect(queueChoices(["A", "B"], "B")).toEqual(["A", "B"]);
    expect(queueChoices(["A"], "Gone")).toEqual(["A", "Gone"]);
    expect(queueChoices([], null)).toEqual([]);
  });
});

describe("the own-driver dialog", () => {
  const ok = { accepted: true, message: "Handed" };
  const no = { accepted: false, message: "Refused" };
  it.each([
    ["the first pass", 0, [], false, false, true],
    ["the second before the first", 1, [], false, false, false],
    ["the second after an accepted first", 1, [ok], false, false, true],
    ["the second after a refused first", 1, [no], false, false, false],
    ["a pass already sent", 0, [ok], false, false, false],
    ["a locked path", 0, [], true, false, false],
    ["while another runs", 1, [ok], false, true, false],
  ] as const)("%s", (_, index, results, locked, running, can) =>
    expect(canSendPass(index, [...results], locked, running)).toBe(can),
  );
});
