import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import type { ImageLayer } from "../../model/design/document";
import { newDocument } from "../../model/design/document";
import { designRecoveryKey, setDesignSnapshot } from "../../model/design/recovery";
import { readDesign, writeDesign } from "../../model/design/savedForm";
import { designClosingStep, designMayClose, installDesignUpkeep, recoveryWriteFailedText } from "./upkeep";
import type { PageEvents } from "./upkeep";
import { libraryUnreadText } from "./designSlice";

class MemoryStorage {
  items = new Map<string, string>();
  failWrites = false;
  getItem = (k: string) => this.items.get(k) ?? null;
  setItem = (k: string, v: string) => {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.items.set(k, v);
  };
  removeItem = (k: string) => void this.items.delete(k);
}

/** The page's events, fired by hand. */
class Page implements PageEvents {
  hiddenNow = false;
  listeners = new Map<string, ((e: Event) => void)[]>();
  addEventListener = (type: string, l: (e: Event) => void) =>
    void this.listeners.set(type, [...(this.listeners.get(type) ?? []), l]);
  removeEventListener = (type: string, l: (e: Event) => void) =>
    void this.listeners.set(
      type,
      (this.listeners.get(type) ?? []).filter((x) => x !== l),
    );
  hidden = () => this.hiddenNow;
  fire(type: string, fields: Record<string, unknown> = {}): Event {
    const e = {
      type,
      ...fields,
      defaultPrevented: false,
      returnValue: undefined as unknown,
      preventDefault() {
        this.defaultPrevented = true;
      },
    };
    for (const l of this.listeners.get(type) ?? []) l(e as unknown as Event);
    return e as unknown as Event;
  }
}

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
const art = (id: string) => ({
  id,
  fileName: `${id}.png`,
  widthPx: 1500,
  heightPx: 1500,
  dpiX: 300,
  dpiY: 300,
});
const layer = (id: string, artworkId: string): ImageLayer => ({
  kind: "image",
  id,
  name: `${artworkId}.png`,
  visible: true,
  locked: false,
  placement: { xMm: 10, yMm: 10, widthMm: 50, heightMm: 50, rotationDeg: 0, mirrored: false },
  opacity: 1,
  artworkId,
});

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  setDesignSnapshot({ id: null, snapshot: null });
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function placedStore(answers: Answers = {}) {
  const { deps, calls } = backEnd({
    list_platens: [platen],
    list_artwork: [art("shirt"), art("logo")],
    ...answers,
  });
  const store = createAppStore(deps);
  await store.getState().refreshPlatens();
  await store.getState().refreshArtwork();
  store.getState().setActivePlaten("p");
  store.getState().selectArtwork("shirt");
  return { store, calls };
}

const storedDoc = () => {
  const text = storage.getItem(designRecoveryKey);
  if (!text) return null;
  const r = readDesign((JSON.parse(text) as { docJson: string }).docJson);
  return r.ok ? r.doc : null;
};

describe("the print's artwork into the design", () => {
  it("puts the placed print into a new design at its placement, with the note, once", async () => {
    const { store } = await placedStore();
    expect(store.getState().placePrintInDesign()).toEqual({ kind: "done" });
    const design = store.getState().designCanvas!;
    expect(design.doc.objects).toHaveLength(1);
    expect(design.doc.objects[0]!.placement).toMatchObject({ widthMm: store.getState().placement!.widthMm });
    expect(store.getState().notices.at(-1)?.text).toMatch(
      /^“shirt.png” is in the design where it was on the print/,
    );
    store.getState().placePrintInDesign();
    expect(store.getState().designCanvas).toBe(design);
    expect(store.getState().notices.at(-1)?.text).toBe(
      "“shirt.png” is already in the design. Place more artwork, then Use this design.",
    );
  });

  it("takes up a waiting recovery copy rather than starting over, then adds to it", async () => {
    const recovered = { ...newDocument(), objects: [layer("obj-1", "logo"), layer("obj-2", "gone")] };
    storage.setItem(
      designRecoveryKey,
      JSON.stringify({
        savedAt: "2026-12-17T10:00:00Z",
        docJson: writeDesign(recovered),
        savedDesignId: null,
      }),
    );
    const { store } = await placedStore();
    const page = new Page();
    const stop = installDesignUpkeep(store, page);
    store.getState().placePrintInDesign();
    expect(store.getState().designCanvas!.doc.objects.map((o) => o.id)).toEqual(["obj-1", "obj-2", "obj-3"]);
    const texts = () => store.getState().notices.map((n) => n.text);
    expect(
      texts().some((t) =>
        /^Recovered unsaved design work from .+\. Save it from the Design toolbar when ready\.$/.test(t),
      ),
    ).toBe(true);
    await vi.runAllTimersAsync();
    expect(texts()).toContain(
      "“gone.png” refers to an image that is no longer in the artwork library, so it cannot be drawn. The layer is still here with its size and position — import that file again, select it in Artwork, then relink this layer.",
    );
    // The copy now holds the recovered layers and the new one.
    expect(storedDoc()!.objects.map((o) => o.id)).toEqual(["obj-1", "obj-2", "obj-3"]);
    stop();
  });

  it("says when the library could not be read to check a recovered design", async () => {
    storage.setItem(
      designRecoveryKey,
      JSON.stringify({
        savedAt: "x",
        docJson: writeDesign({ ...newDocument(), objects: [layer("obj-1", "gone")] }),
        savedDesignId: "s-1",
      }),
    );
    const { store } = await placedStore();
    store.getState().setDesignCanvas(null);
    const { deps } = backEnd({});
    const bare = createAppStore(deps);
    bare.getState().openDesign();
    expect(bare.getState().notices[0]!.text).toBe(
      "Recovered unsaved design work. Save from the Design toolbar updates the saved design it came from.",
    );
    await vi.runAllTimersAsync();
    expect(bare.getState().notices.at(-1)!.text).toBe(libraryUnreadText);
  });

  it("keeps the artwork slice from calling a placement discarded once the design holds that artwork", async () => {
    const { store } = await placedStore();
    const discarded = () =>
      store.getState().notices.filter((n) => n.text.startsWith("The placement you set for"));
    store.getState().updatePlacement({ xMm: store.getState().placement!.xMm + 20 });
    store.getState().placePrintInDesign();
    store.getState().selectArtwork("logo");
    expect(discarded()).toHaveLength(0);
    store.getState().updatePlacement({ xMm: store.getState().placement!.xMm + 20 });
    store.getState().selectArtwork("shirt");
    expect(discarded()).toHaveLength(1);
  });

  it("raises a failed placing as an error and changes nothing", async () => {
    const { store } = await placedStore({ list_artwork: [{ ...art("shirt"), dpiX: 0 }] });
    const r = store.getState().placePrintInDesign();
    expect(r.kind).toBe("refused");
    expect(store.getState().designCanvas).toBeNull();
    expect(store.getState().notices.at(-1)).toMatchObject({ kind: "error" });
  });
});

describe("an image layer's artwork looked for in the library", () => {
  it.each([
    {
      name: "found after all: the artwork list is read again",
      answer: () => [art("late")],
      found: "present",
    },
    { name: "gone", answer: () => [art("other")], found: "missing" },
    {
      name: "unread",
      answer: () => {
        throw new Error("database is locked");
      },
      found: "unknown",
    },
  ] as const)("$name", async ({ answer, found }) => {
    const { deps, calls } = backEnd({ list_artwork: answer });
    const store = createAppStore(deps);
    expect(await store.getState().artworkPresence("late")).toBe(found);
    // Only a found artwork reads the list again, so that the layer's section closes.
    expect(calls).toEqual(found === "present" ? ["list_artwork", "list_artwork"] : ["list_artwork"]);
    expect(store.getState().notices).toEqual([]);
  });
});

describe("the page resolution a flatten for Print starts from", () => {
  // Anything but a usable resolution leaves the flatten to choose without one, never a failure.
  it.each([
    ["a resolution", () => 300, 300],
    ["none", () => null, null],
    ["zero", () => 0, null],
    ["a negative one", () => -72, null],
    ["not a number", () => Number.NaN, null],
    ["a failure", () => Promise.reject(new Error("renderer unavailable")), null],
  ])("the back end answering %s", async (_, answer, dpi) => {
    const { deps, args } = backEnd({ page_render_dpi: answer });
    const store = createAppStore(deps);
    expect(await store.getState().pageRenderDpi({ widthMm: 355.6, heightMm: 406.4 })).toBe(dpi);
    expect(args).toEqual([{ name: "page_render_dpi", args: { widthMm: 355.6, heightMm: 406.4 } }]);
    expect(store.getState().notices).toEqual([]);
  });
});

describe("the recovery copy's upkeep", () => {
  it("writes 750 ms after the last change, at once when the page is hidden or goes, and not after the window's closing step", async () => {
    const { store } = await placedStore();
    const page = new Page();
    const stop = installDesignUpkeep(store, page);
    store.getState().placePrintInDesign();
    vi.advanceTimersByTime(749);
    expect(storedDoc()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(storedDoc()!.objects).toHaveLength(1);

    store.getState().selectArtwork("logo");
    store.getState().placePrintInDesign();
    page.hiddenNow = true;
    page.fire("visibilitychange");
    expect(storedDoc()!.objects).toHaveLength(2);

    const design = store.getState().designCanvas!;
    store
      .getState()
      .setDesignCanvas({ ...design, doc: { ...design.doc, objects: design.doc.objects.slice(0, 1) } });
    page.fire("pagehide");
    expect(storedDoc()!.objects).toHaveLength(1);

    // Unsaved work asks before the page goes; after the closing step nothing is asked or written.
    expect(page.fire("beforeunload").defaultPrevented).toBe(true);
    store.getState().setDesignCanvas({
      ...design,
      doc: { ...design.doc, garment: { ...design.doc.garment, visible: false } },
    });
    designClosingStep(store);
    expect(storage.getItem(designRecoveryKey)).toBeNull();
    page.fire("pagehide");
    vi.runAllTimers();
    expect(storage.getItem(designRecoveryKey)).toBeNull();
    expect(page.fire("beforeunload").defaultPrevented).toBe(false);
    stop();
  });

  it("holds a due write back while a pointer is held: until the release and the usual delay, the window's blur, or 10 s at most", async () => {
    const { store } = await placedStore();
    const page = new Page();
    const stop = installDesignUpkeep(store, page);
    store.getState().placePrintInDesign();
    vi.runAllTimers();
    // Each change gives the garment a colour of its own; the copy tells which change it holds.
    let changes = 0;
    const change = () => {
      const s = store.getState().designCanvas!;
      const colorHex = `#0000${(++changes).toString(16).padStart(2, "0")}`;
      store.getState().setDesignCanvas({ ...s, doc: { ...s.doc, garment: { ...s.doc.garment, colorHex } } });
    };
    const written = () => {
      const hex = storedDoc()!.garment.colorHex;
      return hex.startsWith("#0000") ? parseInt(hex.slice(5), 16) : 0;
    };

    change();
    page.fire("pointerdown", { buttons: 1 });
    vi.advanceTimersByTime(750);
    page.fire("pointermove", { buttons: 1 });
    vi.advanceTimersByTime(5000);
    expect(written()).toBe(0);
    page.fire("pointerup", { buttons: 0 });
    vi.advanceTimersByTime(749);
    expect(written()).toBe(0);
    vi.advanceTimersByTime(1);
    expect(written()).toBe(1);

    // A window that loses its focus may never hear the release.
    change();
    page.fire("pointerdown", { buttons: 1 });
    vi.advanceTimersByTime(1000);
    page.fire("blur");
    vi.advanceTimersByTime(750);
    expect(written()).toBe(2);

    // Held on and on, with changes meanwhile: written 10 s after the write first fell due.
    change();
    page.fire("pointerdown", { buttons: 1 });
    vi.advanceTimersByTime(750 + 5000);
    change();
    vi.advanceTimersByTime(4999);
    expect(written()).toBe(2);
    vi.advanceTimersByTime(1);
    expect(written()).toBe(4);
    page.fire("pointerup", { buttons: 0 });
    vi.runAllTimers();
    expect(written()).toBe(4);

    // Hidden while held: written at once.
    change();
    page.fire("pointerdown", { buttons: 1 });
    vi.advanceTimersByTime(750);
    page.hiddenNow = true;
    page.fire("visibilitychange");
    expect(written()).toBe(5);
    stop();
  });

  it("warns on the first failed write only, until a write succeeds again", async () => {
    const { store } = await placedStore();
    const stop = installDesignUpkeep(store, new Page());
    storage.failWrites = true;
    store.getState().placePrintInDesign();
    vi.runAllTimers();
    const design = store.getState().designCanvas!;
    const nudge = (visible: boolean) => {
      const s = store.getState().designCanvas!;
      store
        .getState()
        .setDesignCanvas({ ...s, doc: { ...s.doc, garment: { ...design.doc.garment, visible } } });
      vi.runAllTimers();
    };
    const shown = () =>
      store
        .getState()
        .notices.filter((n) => n.text === recoveryWriteFailedText)
        .map((n) => n.repeats);
    const first = shown();
    expect(first).toHaveLength(1);
    nudge(false);
    expect(shown()).toEqual(first);
    storage.failWrites = false;
    nudge(true);
    storage.failWrites = true;
    nudge(false);
    expect(shown()).not.toEqual(first);
    stop();
  });

  it("asks before a window closes over an unsaved design, and not over a saved one", async () => {
    const { store } = await placedStore();
    expect(await designMayClose(store)).toBe(true);
    store.getState().placePrintInDesign();
    const asked: string[] = [];
    vi.stubGlobal("window", { confirm: (text: string) => (asked.push(text), false) });
    expect(await designMayClose(store)).toBe(false);
    expect(asked[0]).toMatch(
      /^Unsaved design\n\nThe garment design has changes that are not saved\. Close without saving them\?/,
    );
    setDesignSnapshot({ id: "s", snapshot: writeDesign(store.getState().designCanvas!.doc) });
    expect(await designMayClose(store)).toBe(true);
  });
});
