import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

describe("selecting artwork", () => {
  it("summarises an import with three failures listed and the rest counted", async () => {
    const { deps } = backEnd({
      import_artwork: ({ path }: { path: string }) => {
        if (path.endsWith("ok.png"))
          return { id: "a", fileName: "ok.png", widthPx: 10, heightPx: 10, dpiX: 300, dpiY: 300 };
        throw `cannot decode ${path}`;
      },
    });
    const store = createAppStore(deps);
    await store
      .getState()
      .importArtworkPaths(["/x/ok.png", "/x/1.png", "/x/2.png", "/x/3.png", "C:\\x\\4.png"]);
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "warning",
      text: "Imported 1 of 5 files. 4 failed: 1.png — cannot decode /x/1.png; 2.png — cannot decode /x/2.png; 3.png — cannot decode /x/3.png; plus 1 more",
    });
    expect(store.getState().selectedArtworkId).toBe("a");
  });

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
  const art = (id: string, widthPx: number) => ({
    id,
    fileName: `${id}.png`,
    widthPx,
    heightPx: widthPx,
    dpiX: 150,
    dpiY: 150,
  });

  it("places a 300 dpi copy of low-resolution artwork once per session", async () => {
    const library = [art("low", 1500)];
    const { deps, calls } = backEnd({
      list_platens: [platen],
      list_artwork: () => library,
      upscale_artwork: () => {
        const copy = art("low-300", 3000);
        library.unshift(copy);
        return copy;
      },
    });
    const store = createAppStore(deps);
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.getState().selectArtwork("low");
    await new Promise((r) => setTimeout(r, 0));
    expect(store.getState().selectedArtworkId).toBe("low-300");
    expect(store.getState().notices.at(-1)?.text).toMatch(
      /^Improved for printing: "low.png" was 150 dpi at this size/,
    );
    store.getState().selectArtwork("low");
    await new Promise((r) => setTimeout(r, 0));
    expect(calls.filter((c) => c === "upscale_artwork")).toHaveLength(1);
    expect(store.getState().selectedArtworkId).toBe("low");
  });

  it("the own-driver dialog asked for while the smoother copy is being made queues the copy, once", async () => {
    const library = [art("low", 1500)];
    let landed = () => {};
    const copyMade = new Promise<void>((resolve) => (landed = resolve));
    const payloads: { artworkId: string; name: string }[] = [];
    const { deps, calls } = backEnd({
      list_platens: [platen],
      list_artwork: () => library,
      upscale_artwork: async () => {
        await copyMade;
        const copy = art("low-300", 3000);
        library.unshift(copy);
        return copy;
      },
      create_job: ({ payload }) => {
        payloads.push(payload as { artworkId: string; name: string });
        return { id: "j1" };
      },
      list_jobs: () => payloads.map((p) => ({ ...p, id: "j1", status: "READY" as const })),
      rip_job: { settingsHash: "h" },
    });
    const store = createAppStore(deps);
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.setState({ activeProfileId: "r" });
    store.getState().selectArtwork("low");
    const first = store.getState().nativePrintCurrentSetup();
    landed();
    expect(await first).toEqual({ kind: "done" });
    expect(await store.getState().nativePrintCurrentSetup()).toEqual({ kind: "done" });
    expect(payloads.map((p) => [p.artworkId, p.name])).toEqual([["low-300", "low-300.png"]]);
    expect(calls.filter((c) => c === "create_job")).toHaveLength(1);
  });

  it("warns that a hand-set placement is discarded when another artwork is selected", async () => {
    const { deps } = backEnd({ list_platens: [platen], list_artwork: [art("a", 3000), art("b", 3000)] });
    const store = createAppStore({ ...deps, insideShell: () => false });
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.getState().selectArtwork("a");
    store.getState().updatePlacement({ xMm: 5 });
    store.getState().selectArtwork("b");
    expect(store.getState().notices.at(-1)?.text).toMatch(/^The placement you set for "a.png" was discarded/);
  });

  it.each([
    ["deleting the placed artwork clears the canvas", null, ["b"], null],
    ["a refused delete keeps the library and the placement", "file is in use", ["a", "b"], "a"],
  ])("%s", async (_why, refusal, left, selected) => {
    const { deps } = backEnd({
      list_platens: [platen],
      list_artwork: [art("a", 3000), art("b", 3000)],
      delete_artwork: () => {
        if (refusal) throw refusal;
        return null;
      },
    });
    const store = createAppStore({ ...deps, insideShell: () => false });
    await store.getState().refreshPlatens();
    await store.getState().refreshArtwork();
    store.getState().setActivePlaten("p");
    store.getState().selectArtwork("a");
    const outcome = await store.getState().removeArtwork("a");
    expect(outcome.kind).toBe(refusal ? "failed" : "done");
    expect(store.getState().artwork.map((a) => a.id)).toEqual(left);
    expect(store.getState().selectedArtworkId).toBe(selected);
    expect(store.getState().placement === null).toBe(selected === null);
    expect(store.getState().notices.at(-1)?.text).toBe(
      refusal ? 'Could not delete "a.png": file is in use' : 'Deleted "a.png" from the library.',
    );
  });
});

describe("editing artwork into a new copy", () => {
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
  const rec = (id: string, w = 1000, h = 500) => ({
    id,
    fileName: `${id}.png`,
    widthPx: w,
    heightPx: h,
    dpiX: 300,
    dpiY: 300,
  });
  const ops = { tolerance: 12, featherPx: 0, defringe: false, autoTrim: true };
  const full = { sourceWidthPx: 1000, sourceHeightPx: 500, keptXPx: 0, keptYPx: 0 };

  type Case = {
    name: string;
    library: string[];
    reply: { id: string; keptWidthPx: number; keptHeightPx: number; keptXPx?: number } | string;
    /** Selects another artwork while the edit runs. */
    switchAway?: boolean;
    placed?: boolean;
    ok: boolean;
    notice: { kind: string; text: string };
    selected: string;
    preset?: string;
  };
  const cases: Case[] = [
    {
      name: "an identical result",
      library: ["logo"],
      reply: { id: "logo", keptWidthPx: 1000, keptHeightPx: 500 },
      ok: true,
      notice: {
        kind: "info",
        text: 'No change: the result is identical to "logo.png" itself, so no new artwork was created.',
      },
      selected: "logo",
    },
    {
      name: "a result already in the library",
      library: ["logo", "clean"],
      reply: { id: "clean", keptWidthPx: 1000, keptHeightPx: 500 },
      ok: true,
      notice: {
        kind: "success",
        text: 'The same result was already in the library as "clean.png", and it now sits where the original was — the original artwork is unchanged in the library.',
      },
      selected: "clean",
      preset: "CENTER_CHEST",
    },
    {
      name: "a trimmed result on the placed artwork",
      library: ["logo"],
      reply: { id: "clean", keptXPx: 250, keptWidthPx: 500, keptHeightPx: 500 },
      ok: true,
      notice: {
        kind: "success",
        text: 'Created "clean.png", and it now sits where the original was — the original artwork is unchanged in the library.',
      },
      selected: "clean",
      preset: "CUSTOM",
    },
    {
      name: "the selection changed while it ran",
      library: ["logo", "other"],
      reply: { id: "clean", keptWidthPx: 1000, keptHeightPx: 500 },
      switchAway: true,
      ok: true,
      notice: {
        kind: "success",
        text: 'Created "clean.png" — it is in the library; the original artwork is unchanged.',
      },
      selected: "other",
    },
    {
      name: "an unplaced source",
      library: ["logo"],
      reply: { id: "clean", keptWidthPx: 1000, keptHeightPx: 500 },
      placed: false,
      ok: true,
      notice: {
        kind: "success",
        text: 'Created "clean.png" — the original artwork is unchanged in the library.',
      },
      selected: "clean",
    },
    {
      name: "a refusal",
      library: ["logo"],
      reply: "source file missing",
      ok: false,
      notice: { kind: "error", text: "Artwork processing failed: source file missing" },
      selected: "logo",
    },
  ];

  it.each(cases)("$name", async (c) => {
    const library = c.library.map((id) => rec(id));
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    const { deps, args } = backEnd({
      list_platens: [platen],
      list_artwork: () => [...library],
      process_artwork: async () => {
        await held;
        if (typeof c.reply === "string") throw c.reply;
        const r = c.reply;
        const result = rec(r.id, r.keptWidthPx, r.keptHeightPx);
        if (!library.some((a) => a.id === r.id)) library.push(result);
        return {
          ...full,
          keptXPx: r.keptXPx ?? 0,
          keptWidthPx: r.keptWidthPx,
          keptHeightPx: r.keptHeightPx,
          artwork: result,
        };
      },
    });
    const store = createAppStore(deps);
    await store.getState().refreshArtwork();
    if (c.placed !== false) {
      await store.getState().refreshPlatens();
      store.getState().setActivePlaten("p");
    }
    store.getState().selectArtwork("logo");
    const before = store.getState().placement;
    const running = store.getState().processArtworkWith("logo", ops);
    expect(store.getState().processingArtwork).toBe(true);
    if (c.switchAway) store.getState().selectArtwork("other");
    release();
    expect(await running).toBe(c.ok);
    const s = store.getState();
    expect(s.processingArtwork).toBe(false);
    expect(s.notices.at(-1)).toMatchObject(c.notice);
    expect(s.selectedArtworkId).toBe(c.selected);
    expect(args.find((a) => a.name === "process_artwork")?.args).toEqual({ id: "logo", ops });
    if (c.preset) expect(s.placementPreset).toBe(c.preset);
    if (c.name.startsWith("a trimmed")) {
      // The kept right half of the picture prints where it printed before, at the same scale.
      expect(s.placement!.widthMm).toBeCloseTo(before!.widthMm / 2, 6);
      expect(s.placement!.xMm + s.placement!.widthMm / 2).toBeCloseTo(before!.xMm + before!.widthMm / 2, 6);
      expect(s.artwork.map((a) => a.id)).toContain("logo");
    }
    if (!c.ok) expect(s.artwork.map((a) => a.id)).toEqual(["logo"]);
  });
});
