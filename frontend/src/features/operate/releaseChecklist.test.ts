import { describe, expect, it } from "vitest";
import type { Levels } from "./releaseChecklist";
import { catalogState, checkRow, checklistView, releaseChecklist, worseState } from "./releaseChecklist";
import { lineup } from "./lineup";

const row = (area: string) => releaseChecklist.rows.find((r) => r.area === area)!;
const reReview =
  "The machine catalogue has no entry for this row any more. Re-review it before trusting its verdict.";

describe("the release checklist's catalogue cross-check", () => {
  it("counts the shown states and notes the newer build", () => {
    const view = checklistView("0.1.38");
    expect([view.pass, view.partial, view.blocked]).toEqual([0, 9, 3]);
    expect(view.buildNote).toBe(
      "This is build 0.1.38. The checklist has not been re-written for it since build 0.1.1.",
    );
    expect(checklistView("0.1.1").buildNote).toBeNull();
  });

  it.each([
    ["Laser", "BLOCKED", ["Machine catalogue says: Direct control · Unverified."]],
    ["DTG / Brother GT-3", "BLOCKED", ["Machine catalogue says: Physically verified · Partly verified."]],
    ["Vevizu Vezovi", "PARTIAL", ["Machine catalogue says: File prep · Documented."]],
    ["Color and RIP", "PARTIAL", []],
  ])("the %s row reads the line-up's combined levels", (area, shown, notes) => {
    expect(checkRow(row(area))).toMatchObject({ shown, notes });
  });

  it.each<[Levels, string]>([
    [{ supportLevel: "CATALOG_ONLY", verification: "VERIFIED" }, "BLOCKED"],
    [{ supportLevel: "PROFILE_ONLY", verification: "VERIFIED" }, "BLOCKED"],
    [{ supportLevel: "FILE_PREP", verification: "VERIFIED" }, "PASS"],
    [{ supportLevel: "DRIVER_BRIDGE", verification: "PARTIALLY_VERIFIED" }, "PARTIAL"],
    [{ supportLevel: "DRIVER_BRIDGE", verification: "DOCUMENTED" }, "PARTIAL"],
    [{ supportLevel: "DRIVER_BRIDGE", verification: "USER_REPORTED" }, "PARTIAL"],
    [{ supportLevel: "DIRECT_CONTROL", verification: "UNVERIFIED" }, "BLOCKED"],
    [{ supportLevel: "DIRECT_CONTROL", verification: "CANDIDATE" }, "BLOCKED"],
    [{ supportLevel: "DIRECT_CONTROL", verification: "NOT_IMPLEMENTED" }, "BLOCKED"],
  ])("catalogue state of %j is %s", (levels, want) => {
    expect(catalogState(levels)).toBe(want);
  });

  it.each([
    ["PASS", "PARTIAL", "PARTIAL"],
    ["PARTIAL", "PASS", "PARTIAL"],
    ["PASS", "BLOCKED", "BLOCKED"],
    ["BLOCKED", "PASS", "BLOCKED"],
    ["NOT_APPLICABLE", "BLOCKED", "NOT_APPLICABLE"],
    ["PASS", "NOT_APPLICABLE", "PASS"],
  ] as const)("worse of written %s and catalogue %s is %s", (written, catalog, want) => {
    expect(worseState(written, catalog)).toBe(want);
  });

  it("caps a row whose machine left the line-up at BLOCKED with the re-review note", () => {
    const without = lineup.filter((e) => e.id !== "zuzur-a3-l1800");
    expect(checkRow(row("ZUZUR / Epson controller"), without)).toMatchObject({
      shown: "BLOCKED",
      notes: [reReview],
    });
    const cricutRow = { ...row("Vevizu Vezovi") };
    expect(
      checkRow(
        cricutRow,
        lineup.filter((e) => e.manufacturer !== "Cricut"),
      ),
    ).toMatchObject({
      shown: "BLOCKED",
      notes: [reReview, "Written as Partial; shown as Blocked because the catalogue does not support more."],
    });
    expect(checklistView("0.1.38", releaseChecklist, without).blocked).toBe(3);
  });

  it("lowers a written pass and says the catalogue changed", () => {
    const changed = lineup.map((e) =>
      e.id === "acmer-s2" ? { ...e, verification: "CANDIDATE" as const } : e,
    );
    expect(checkRow({ ...row("Laser"), state: "PASS" }, changed).notes).toEqual([
      "Machine catalogue says: Direct control · Candidate.",
      "The catalogue has changed since this row was written (it said Direct control · Unverified). Re-review this row before trusting its verdict.",
      "Written as Pass; shown as Blocked because the catalogue does not support more.",
    ]);
  });
});
