import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OwnedMachine } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import type { PathLayer } from "../../model/design/document";
import { beginGesture, commit, endGesture } from "../../model/design/history";
import { cutRecoveryKey, cutRecoveryWriteFailedText } from "./recovery";
import { cutClosingStep, installCutUpkeep } from "./upkeep";
import type { PageEvents } from "./upkeep";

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
  fire(type: string): Event {
    const e = {
      type,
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

const shopMaker: OwnedMachine = {
  id: "owned-1",
  profileId: "cricut-maker",
  nickname: "Shop Maker",
  isDefault: true,
  notes: "",
  favoriteMaterialIds: [],
};

const star = (name: string): PathLayer => ({
  kind: "path",
  id: "obj-1",
  name,
  visible: true,
  locked: false,
  opacity: 1,
  placement: { xMm: 10, yMm: 10, widthMm: 40, heightMm: 40, rotationDeg: 0, mirrored: false },
  pathData: "M0 0 L10 0 L10 10 Z",
  sourceWidthMm: 10,
  sourceHeightMm: 10,
  fillHex: "#000000",
  fillRule: "nonzero",
  stroke: null,
});

let storage: MemoryStorage;
beforeEach(() => {
  storage = new MemoryStorage();
  vi.stubGlobal("localStorage", storage);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** A store whose records answer at once, with the shop's default machine unless told otherwise. */
function studio(answers: Answers = {}) {
  const { deps, calls } = backEnd({
    list_craft_materials: [],
    list_owned_machines: [shopMaker],
    save_craft_project: (a: unknown) => ({
      ...(a as { project: object }).project,
      id: "p-1",
      createdAt: "2026-12-19T10:00:00Z",
      updatedAt: "2026-12-19T10:00:00Z",
    }),
    ...answers,
  });
  const store = createAppStore(deps);
  const page = new Page();
  const stop = installCutUpkeep(store, page);
  const cut = () => store.getState().cutActions;
  const session = () => store.getState().cut.session;
  /** Draws a layer into the open project, as the canvas does. */
  const draw = (name: string) => {
    const s = session()!;
    cut().setCanvas(s.key, commit(s.canvas, { ...s.canvas.doc, objects: [star(name)] }));
  };
  const stored = () => {
    const text = storage.getItem(cutRecoveryKey);
    return text === null ? null : (JSON.parse(text) as { savedAt: string; project: Record<string, string> });
  };
  return { store, page, stop, cut, session, draw, stored, calls };
}

describe("the Cut Studio's first visit", () => {
  it("starts the new decal with the default owned machine, read before the decal is made", async () => {
    const t = studio();
    await t.cut().startFirstProject();
    expect(t.session()?.project).toMatchObject({ name: "New vinyl decal", machineProfileId: "owned-1" });
    // A second visit starts nothing more.
    const first = t.session();
    await t.cut().startFirstProject();
    expect(t.session()).toBe(first);
    t.stop();
  });

  it("starts the decal without a machine when the records cannot be read, and says so", async () => {
    const t = studio({ list_owned_machines: () => Promise.reject(new Error("disk gone")) });
    await t.cut().startFirstProject();
    expect(t.session()?.project.machineProfileId).toBeNull();
    expect(t.store.getState().notices.map((n) => n.text)).toContain(
      "Could not read your Cricut materials and machines: disk gone",
    );
    t.stop();
  });
});

describe("the recovery copy of the open project", () => {
  it("is kept 750 ms after a change, at once when the page goes, and reopens on the next page's first visit", async () => {
    const t = studio();
    await t.cut().startFirstProject();
    vi.runAllTimers();
    // A new decal with nothing drawn has nothing to keep, and leaving does not ask.
    expect(t.stored()).toBeNull();
    expect(t.page.fire("beforeunload").defaultPrevented).toBe(false);

    t.draw("Star");
    vi.advanceTimersByTime(749);
    expect(t.stored()).toBeNull();
    vi.advanceTimersByTime(1);
    expect(JSON.parse(t.stored()!.project.docJson!).objects[0].name).toBe("Star");
    expect(t.page.fire("beforeunload").defaultPrevented).toBe(true);

    // An edit and the page gone within the wait: the copy has the edit.
    t.draw("Star, edited");
    t.page.fire("pagehide");
    expect(JSON.parse(t.stored()!.project.docJson!).objects[0].name).toBe("Star, edited");
    t.stop();

    const next = studio();
    await next.cut().startFirstProject();
    expect(next.session()?.project).toMatchObject({
      name: "New vinyl decal",
      machineProfileId: "owned-1",
      id: "",
    });
    expect(next.session()?.canvas.doc.objects.map((o) => o.name)).toEqual(["Star, edited"]);
    // Recovered work is unsaved until it is saved.
    expect(next.session()?.savedFingerprint).toBeNull();
    // A warning: it stays until dismissed, past the launch splash the studio may open under.
    expect(next.store.getState().notices.at(-1)).toMatchObject({
      kind: "warning",
      text: expect.stringMatching(
        /^Recovered unsaved work on the Cricut project “New vinyl decal” from .+\. Save it to keep it\.$/,
      ),
    });
    // The copy stays until the next change decides about it.
    expect(next.stored()).not.toBeNull();
    next.stop();
  });

  it("goes once the project is saved, and a recovered saved project says Save updates it", async () => {
    const t = studio();
    await t.cut().startFirstProject();
    t.draw("Star");
    vi.runAllTimers();
    expect(t.stored()).not.toBeNull();
    await t.cut().requestSave({ kind: "save" });
    vi.runAllTimers();
    expect(t.stored()).toBeNull();
    // A saved project's change is kept too, with its id, so the copy reopens as that project.
    t.draw("Star, changed");
    t.page.fire("pagehide");
    expect(t.stored()!.project).toMatchObject({ id: "p-1", updatedAt: "2026-12-19T10:00:00Z" });
    t.stop();

    const next = studio();
    await next.cut().startFirstProject();
    expect(next.session()?.project.id).toBe("p-1");
    expect(next.store.getState().notices.at(-1)?.text).toMatch(
      /\. Save updates the saved project it came from\.$/,
    );
    next.stop();
  });

  it("is not replaced by a session started before the first visit took it up", async () => {
    storage.setItem(
      cutRecoveryKey,
      JSON.stringify({
        savedAt: "2026-12-19T09:00:00Z",
        project: {
          id: "",
          name: "Left behind",
          kind: "SIGN",
          docJson: JSON.stringify({
            schemaVersion: 2,
            objects: [star("Kept")],
            garment: { style: "none", colorHex: "#ffffff", visible: false },
          }),
          metaJson: JSON.stringify({
            schemaVersion: 1,
            artboard: { widthMm: 304.8, heightMm: 304.8 },
            machineProfileId: null,
            materialId: null,
            mirrorOverride: null,
            notes: "",
            exportHistory: [],
          }),
        },
      }),
    );
    const t = studio();
    t.cut().newProjectOfKind("CARD");
    vi.runAllTimers();
    expect(t.stored()!.project.name).toBe("Left behind");
    t.stop();
  });

  it.each([
    ["not JSON", "{"],
    [
      "a project of an unknown kind",
      JSON.stringify({ savedAt: "x", project: { name: "X", kind: "MUG", docJson: "", metaJson: "" } }),
    ],
    [
      "a project without settings",
      JSON.stringify({ savedAt: "x", project: { name: "X", kind: "SIGN", docJson: "{}", metaJson: "[]" } }),
    ],
    ["no project", JSON.stringify({ savedAt: "x" })],
  ])("that is %s is passed over for a new decal", async (_, text) => {
    storage.setItem(cutRecoveryKey, text);
    const t = studio();
    await t.cut().startFirstProject();
    expect(t.session()?.project.name).toBe("New vinyl decal");
    t.stop();
  });

  it("waits for a gesture's end, warns once when it cannot be written, and is cleared by the window's closing step", async () => {
    const t = studio();
    await t.cut().startFirstProject();
    t.draw("Star");
    vi.runAllTimers();
    const s = t.session()!;
    t.cut().setCanvas(s.key, beginGesture(s.canvas));
    const held = t.session()!;
    t.cut().setCanvas(held.key, { ...held.canvas, doc: { ...held.canvas.doc, objects: [star("Dragged")] } });
    vi.runAllTimers();
    expect(JSON.parse(t.stored()!.project.docJson!).objects[0].name).toBe("Star");
    t.cut().setCanvas(held.key, endGesture(t.session()!.canvas));
    vi.runAllTimers();
    expect(JSON.parse(t.stored()!.project.docJson!).objects[0].name).toBe("Dragged");

    storage.failWrites = true;
    t.draw("One");
    vi.runAllTimers();
    t.draw("Two");
    vi.runAllTimers();
    expect(t.stored()).toBeNull();
    expect(t.store.getState().notices.filter((n) => n.text === cutRecoveryWriteFailedText)).toHaveLength(1);

    storage.failWrites = false;
    t.draw("Three");
    vi.runAllTimers();
    expect(t.stored()).not.toBeNull();
    t.draw("Four");
    cutClosingStep(t.store);
    expect(t.stored()).toBeNull();
    t.page.fire("pagehide");
    vi.runAllTimers();
    expect(t.stored()).toBeNull();
    expect(t.page.fire("beforeunload").defaultPrevented).toBe(false);
    t.stop();
  });
});
