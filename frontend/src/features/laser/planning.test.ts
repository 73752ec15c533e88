import { describe, expect, it } from "vitest";
import type { ArtworkRecord } from "../../api/records.gen";
import {
  chooseMaterial,
  defaultPlan,
  formatText,
  materialUseText,
  planningPreflight,
  preflightVerdict,
  rangeProblem,
  searchArtwork,
} from "./planning";

const art = (fileName: string, more: Partial<ArtworkRecord> = {}): ArtworkRecord => ({
  id: fileName,
  fileName,
  sourcePath: `/pictures/${fileName}`,
  format: "png",
  widthPx: 1000,
  heightPx: 500,
  dpiX: 254,
  dpiY: 254,
  dpiAssumed: false,
  hasAlpha: false,
  fileSizeBytes: 1,
  sha256: "",
  importedAt: "",
  ...more,
});

describe("library search", () => {
  const library = [art("Owl.JPG"), art("bowl.png"), art("cat.svg")];
  it.each([
    ["", ["Owl.JPG", "bowl.png", "cat.svg"]],
    ["OWL", ["Owl.JPG", "bowl.png"]],
    ["  wl.j ", ["Owl.JPG"]],
    ["dog", []],
  ])("%j finds %j", (text, names) => {
    expect(searchArtwork(library, text).map((a) => a.fileName)).toEqual(names);
  });
  it("shows at most twelve", () => {
    const many = Array.from({ length: 20 }, (_, i) => art(`logo-${i}.png`));
    expect(searchArtwork(many, "logo").map((a) => a.fileName)).toEqual(
      many.slice(0, 12).map((a) => a.fileName),
    );
  });
});

describe("planning form", () => {
  it("clears the safety acknowledgement when the material changes, not when it is chosen again", () => {
    const acked = { ...chooseMaterial(defaultPlan, "LEATHER"), acknowledged: true };
    expect(chooseMaterial(acked, "LEATHER").acknowledged).toBe(true);
    expect(chooseMaterial(acked, "CARDSTOCK")).toMatchObject({ material: "CARDSTOCK", acknowledged: false });
    expect(chooseMaterial(acked, null)).toMatchObject({ material: null, acknowledged: false });
  });

  it.each([
    ["powerPercent", 0, null],
    ["powerPercent", 100, null],
    ["powerPercent", 100.5, "Power must be between 0% and 100%."],
    ["powerPercent", -1, "Power must be between 0% and 100%."],
    ["speedMmMin", 1, null],
    ["speedMmMin", 3000, null],
    ["speedMmMin", 0.5, "Speed must be between 1 mm/min and 3000 mm/min."],
    ["speedMmMin", NaN, "Speed must be between 1 mm/min and 3000 mm/min."],
    ["passes", 20, null],
    ["passes", 21, "Passes must be between 1 and 20."],
    ["passes", 0, "Passes must be between 1 and 20."],
    ["passes", 1.5, "Passes must be a whole number."],
  ] as const)("%s %d → %j", (key, value, problem) => {
    expect(rangeProblem(key, value)).toBe(problem);
  });

  it("reads the format, resolution and material use of the artwork", () => {
    expect(formatText(art("a.png"))).toBe("PNG · 254 DPI");
    expect(formatText(art("a.jpg", { format: "jpeg", dpiAssumed: true }))).toBe("JPEG · DPI assumed");
    expect(materialUseText(art("a.png"))).toBe("100.0 × 50.0 mm");
    expect(materialUseText(null)).toBe("Not known");
  });
});

describe("planning preflight", () => {
  const order = (checks: { label: string; met: boolean }[]) =>
    checks.map((c) => `${c.met ? "✓" : "!"} ${c.label}`);

  it("lists the unmet checks first and counts them", () => {
    const checks = planningPreflight(defaultPlan, null);
    expect(order(checks)).toEqual([
      "! Artwork",
      "! Material",
      "! Material safety acknowledgement",
      "! Machine connection",
      "! Toolpath validation",
      "✓ Power, speed and passes",
    ]);
    expect(preflightVerdict(checks)).toBe("Review required · 5 of 6 need attention");
  });

  it.each(["PERMANENT_VINYL", "HTV", "FLOCK", "PRINTABLE_VINYL"])(
    "refuses %s under the beam instead of ticking it, even acknowledged",
    (id) => {
      const plan = { ...chooseMaterial(defaultPlan, id), acknowledged: true };
      const checks = planningPreflight(plan, art("owl.png"));
      const material = checks.find((c) => c.label === "Material")!;
      expect(material.met).toBe(false);
      expect(material.detail).toContain(
        "PVC and vinyl release hydrogen chloride under a laser. This is not a setting that can be turned down — do not laser this material.",
      );
      expect(checks.find((c) => c.label === "Material safety acknowledgement")?.met).toBe(false);
    },
  );

  it("never meets the connection and toolpath checks, however complete the plan", () => {
    const plan = { ...chooseMaterial(defaultPlan, "LEATHER"), acknowledged: true };
    const checks = planningPreflight(plan, art("owl.png"));
    expect(order(checks)).toEqual([
      "! Machine connection",
      "! Toolpath validation",
      "✓ Artwork",
      "✓ Material",
      "✓ Material safety acknowledgement",
      "✓ Power, speed and passes",
    ]);
    expect(preflightVerdict(checks)).toBe("Review required · 2 of 6 need attention");
  });

  it("names every value out of range, and a changed material needs acknowledging again", () => {
    const plan = {
      ...chooseMaterial(defaultPlan, "LEATHER"),
      acknowledged: true,
      powerPercent: 120,
      passes: 0,
    };
    const changed = chooseMaterial(plan, "FELT");
    const checks = planningPreflight(changed, art("owl.png"));
    expect(checks.filter((c) => !c.met).map((c) => c.label)).toEqual([
      "Material safety acknowledgement",
      "Power, speed and passes",
      "Machine connection",
      "Toolpath validation",
    ]);
    expect(checks.find((c) => c.label === "Power, speed and passes")?.detail).toBe(
      "Power must be between 0% and 100%. Passes must be between 1 and 20.",
    );
    expect(preflightVerdict(checks)).toBe("Review required · 4 of 6 need attention");
  });
});
