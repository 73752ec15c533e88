import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd, type Answers } from "../../store/fakeBackEnd";
import { prepSettingsKey } from "../../model/printPrep";
import type { PrepSwitches } from "../../model/prepareArtwork";
import { runImproveForPrint } from "./improveRun";

const platen = {
  id: "p",
  name: "Adult",
  widthMm: 400,
  heightMm: 500,
  marginLeftMm: 0,
  marginTopMm: 0,
  marginRightMm: 0,
  marginBottomMm: 0,
};
const art = (id: string, widthPx = 3000, hasAlpha = false) => ({
  id,
  fileName: `${id}.png`,
  widthPx,
  heightPx: widthPx,
  dpiX: 300,
  dpiY: 300,
  hasAlpha,
});
const off: PrepSwitches = { edgeBackground: false, resample: false, knockOut: false, protectWhite: false };
const report = { blur: { classification: "SHARP" as const } };

async function setUp(answers: Answers, library = [art("a"), art("b")]) {
  const back = backEnd({ list_platens: [platen], list_artwork: () => library, ...answers });
  const store = createAppStore({ ...back.deps, insideShell: () => false });
  await store.getState().refreshPlatens();
  await store.getState().refreshArtwork();
  store.getState().setActivePlaten("p");
  store.getState().selectArtwork("a");
  // 3000 px across 254 mm: exactly 300 dpi.
  store
    .getState()
    .placeArtworkExactly({ xMm: 0, yMm: 0, widthMm: 254, heightMm: 254, rotationDeg: 0, mirrored: false });
  return { store, ...back, library };
}
const run = (
  store: ReturnType<typeof createAppStore>,
  call: Parameters<typeof runImproveForPrint>[1],
  switches: PrepSwitches,
  alive = () => true,
) =>
  runImproveForPrint(store, call, {
    startId: "a",
    switches,
    garmentHex: "#000000",
    settingsKey: prepSettingsKey(null, false, "Black", "PRODUCTION"),
    alive,
  });

describe("the Improve for Print pass", () => {
  it("asks for no resample at exactly 300 dpi and says the pixels were left alone", async () => {
    const { store, deps, calls } = await setUp({
      plan_upscale: { willResample: false, capped: false, note: "", report: {} },
      deep_preflight: report,
    });
    const session = await run(store, deps.call, { ...off, resample: true });
    expect(calls).not.toContain("upscale_artwork");
    expect(session).toMatchObject({
      artworkId: "a",
      beforeArtworkId: "a",
      needsAttention: false,
      sourceDpi: 300,
    });
    expect(session!.actions).toEqual([
      "Source pixels left unchanged",
      "300 source DPI — full target detail",
      "Sharpness and thin features measured",
    ]);
    expect(store.getState().aiPrepSessions.a).toEqual(session);
    expect(store.getState().notices.at(-1)?.text).toMatch(
      /^Measured checks are complete\. No automatic pixel change/,
    );
  });

  it("marks a failing step for attention and still runs the later ones", async () => {
    const { store, deps, calls } = await setUp({
      process_artwork: () => {
        throw "decoder gave up";
      },
      plan_upscale: () => {
        throw "no memory";
      },
      deep_preflight: report,
    });
    const session = await run(store, deps.call, { ...off, edgeBackground: true, resample: true });
    expect(calls.filter((c) => ["process_artwork", "plan_upscale", "deep_preflight"].includes(c))).toEqual([
      "process_artwork",
      "plan_upscale",
      "deep_preflight",
    ]);
    expect(session!.needsAttention).toBe(true);
    expect(session!.actions).not.toContain("Edge background cleaned on a new copy");
    const texts = store.getState().notices.map((n) => n.text);
    expect(texts).toContain("Improve for Print could not measure resolution: no memory");
    expect(texts.at(-1)).toMatch(/^Improve for Print finished with an unfinished step/);
  });

  it("warns about a low source and still resamples it", async () => {
    const { store, deps, library } = await setUp(
      {
        plan_upscale: { willResample: true, capped: false, note: "", report: {} },
        upscale_artwork: ({ id }) => {
          const copy = art(`${id}-300`, 3000);
          library.unshift(copy);
          return copy;
        },
        deep_preflight: report,
      },
      [art("a", 1000), art("b")],
    );
    const session = await run(store, deps.call, { ...off, resample: true });
    expect(session).toMatchObject({ artworkId: "a-300", needsAttention: true });
    expect(session!.actions).toEqual([
      "100 source DPI — below Quorvex's 150-DPI floor",
      "Resampled toward 300 DPI",
      "Sharpness and thin features measured",
    ]);
    expect(store.getState().notices.map((n) => n.text)).toContain(
      "Source detail is only 100 DPI at this print size. Resampling can smooth edges but cannot restore missing lettering or detail. Reduce the print size or replace the source, then prepare again.",
    );
  });

  it("drops its result when the card has gone", async () => {
    let alive = true;
    const { store, deps, calls } = await setUp({
      process_artwork: () => {
        alive = false;
        return {
          artwork: art("a-clean", 3000, true),
          keptWidthPx: 3000,
          keptHeightPx: 3000,
          sourceWidthPx: 3000,
          sourceHeightPx: 3000,
        };
      },
      deep_preflight: report,
    });
    expect(await run(store, deps.call, { ...off, edgeBackground: true }, () => alive)).toBeNull();
    expect(calls).not.toContain("deep_preflight");
    expect(store.getState().aiPrepSessions).toEqual({});
  });

  it("keeps working on its own copy when another artwork is selected meanwhile", async () => {
    const seen: Record<string, string> = {};
    const fixture = await setUp({
      process_artwork: ({ id }) => {
        seen.process = id;
        // The operator clicks another artwork in the library while the edit runs.
        fixture.store.getState().selectArtwork("b");
        const copy = art(`${id}-clean`, 1500, true);
        fixture.library.unshift(copy);
        return {
          artwork: copy,
          keptWidthPx: 1500,
          keptHeightPx: 1500,
          sourceWidthPx: 3000,
          sourceHeightPx: 3000,
        };
      },
      plan_upscale: ({ id }) => {
        seen.plan = id;
        return { willResample: true, capped: false, note: "", report: {} };
      },
      upscale_artwork: ({ id }) => {
        seen.upscale = id;
        const copy = art(`${id}-300`, 3000, true);
        fixture.library.unshift(copy);
        return copy;
      },
      deep_preflight: ({ req }) => {
        seen.preflight = `${req.artworkId} at ${req.placement.widthMm} mm`;
        return report;
      },
    });
    const { store, deps } = fixture;
    const session = await run(store, deps.call, { ...off, edgeBackground: true, resample: true });
    expect(seen).toEqual({
      process: "a",
      plan: "a-clean",
      upscale: "a-clean",
      preflight: "a-clean-300 at 254 mm",
    });
    // Graded at the size the pass started with: 1500 px across 254 mm.
    expect(session!.sourceDpi).toBe(150);
    expect(session).toMatchObject({ artworkId: "a-clean-300", beforeArtworkId: "a" });
    expect(Object.keys(store.getState().aiPrepSessions)).toEqual(["a-clean-300"]);
    expect(store.getState().selectedArtworkId).toBe("b");
  });
});
