import { describe, expect, it } from "vitest";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

const icc = (id: string, links = {}) => ({
  id,
  name: `Profile ${id}`,
  fileName: `${id}.icc`,
  filePath: `/data/${id}.icc`,
  colorSpace: "CMYK",
  sizeBytes: 100,
  sha256: id,
  importedAt: "",
  ...links,
});

describe("ICC profile actions", () => {
  it("imports, refreshes and names the profile in its notice", async () => {
    const { deps, calls } = backEnd({ import_icc_profile: icc("a"), list_icc_profiles: [icc("a")] });
    const store = createAppStore(deps);
    expect(await store.getState().importIccProfileFrom("/x/a.icc")).toEqual({ kind: "done" });
    expect(calls).toEqual(["import_icc_profile", "list_icc_profiles"]);
    expect(store.getState().iccProfiles.map((p) => p.id)).toEqual(["a"]);
    expect(store.getState().notices.at(-1)).toMatchObject({
      kind: "success",
      text: 'ICC profile "Profile a" imported',
    });
  });

  it("reports a refused import with the back end's text", async () => {
    const { deps } = backEnd({
      import_icc_profile: () => {
        throw new Error("Invalid input: not an ICC profile");
      },
    });
    const store = createAppStore(deps);
    expect((await store.getState().importIccProfileFrom("/x/bad.icc")).kind).toBe("failed");
    expect(store.getState().notices.at(-1)!.text).toMatch(/^ICC import failed: .*not an ICC profile/);
  });

  it("deleting the profile in use clears it, the preview and every cached raster", async () => {
    const { deps } = backEnd({ delete_icc_profile: null });
    const store = createAppStore(deps);
    const draft = { widthPx: 1 } as never;
    store.setState({
      iccProfiles: [icc("a"), icc("b")],
      draftRip: draft,
      ripInfoByJob: { j1: null },
    });
    store.getState().updateColorSettings({ cmykIccId: "b" });
    await store.getState().removeIccProfile("a");
    expect(store.getState()).toMatchObject({ draftRip: draft, ripInfoByJob: {} });
    expect(store.getState().jobSettings.color?.cmykIccId).toBe("b");
    await store.getState().removeIccProfile("b");
    expect(store.getState().iccProfiles).toEqual([]);
    expect(store.getState().jobSettings.color?.cmykIccId).toBeNull();
    expect(store.getState().draftRip).toBeNull();
  });

  it("sends the three links together, empty ones as none, and refreshes", async () => {
    const sent: unknown[] = [];
    const { deps, calls } = backEnd({
      set_icc_profile_links: (args: unknown) => {
        sent.push(args);
        return icc("a");
      },
      list_icc_profiles: [icc("a", { inkSet: "Brand" })],
    });
    const store = createAppStore(deps);
    await store
      .getState()
      .saveIccProfileLinks("a", { printerProfileId: "p1", inkSet: "", substrateId: null });
    expect(sent).toEqual([{ id: "a", printerProfileId: "p1", inkSet: null, substrateId: null }]);
    expect(calls).toEqual(["set_icc_profile_links", "list_icc_profiles"]);
  });

  it("two edits made back to back both stay: the second is a change to what the first stored", async () => {
    let stored = icc("a");
    const sent: unknown[] = [];
    const { deps } = backEnd({
      set_icc_profile_links: (args) => {
        sent.push(args);
        stored = { ...stored, ...args };
        return stored;
      },
      list_icc_profiles: () => [stored],
    });
    const store = createAppStore(deps);
    const first = store.getState().saveIccProfileLinks("a", { printerProfileId: "p1" });
    const second = store.getState().saveIccProfileLinks("a", { inkSet: "Innobella" });
    await Promise.all([first, second]);
    expect(sent).toEqual([
      { id: "a", printerProfileId: "p1", inkSet: null, substrateId: null },
      { id: "a", printerProfileId: "p1", inkSet: "Innobella", substrateId: null },
    ]);
    expect(store.getState().iccProfiles[0]).toMatchObject({ printerProfileId: "p1", inkSet: "Innobella" });
  });

  it("a refused link save raises its notice and refreshes nothing", async () => {
    const { deps, calls } = backEnd({});
    const store = createAppStore(deps);
    expect((await store.getState().saveIccProfileLinks("a", {})).kind).toBe("failed");
    expect(calls).toEqual(["set_icc_profile_links"]);
    expect(store.getState().notices.at(-1)!.text).toMatch(/^Could not save ICC profile links: /);
  });
});

describe("printer profile save", () => {
  it("saves, then reads the profiles again; a failure says so", async () => {
    const profile = { id: "p", name: "GTX", bedWidthMm: 400 } as never;
    const { deps, calls } = backEnd({ save_printer_profile: profile, list_printer_profiles: [profile] });
    const store = createAppStore(deps);
    expect((await store.getState().saveProfile(profile)).kind).toBe("done");
    expect(calls).toEqual(["save_printer_profile", "list_printer_profiles"]);
    expect(store.getState().profiles).toEqual([profile]);

    store.getState().setActiveProfile("p");
    await store.getState().saveProfile(profile);
    expect(store.getState().activeProfileId).toBe("p");

    const refusing = createAppStore(backEnd({}).deps);
    expect((await refusing.getState().saveProfile(profile)).kind).toBe("failed");
    expect(refusing.getState().notices.at(-1)!.text).toMatch(/^Could not save the printer profile: /);
  });
});

describe("saving a built-in printer profile", () => {
  it("goes on with the stored copy when it was the active profile", async () => {
    const builtin = { id: "gt3", name: "GT-3", builtin: true } as never;
    const copy = { id: "copy-1", name: "GT-3 (custom)", builtin: false } as never;
    const { deps } = backEnd({ save_printer_profile: copy, list_printer_profiles: [builtin, copy] });
    const store = createAppStore(deps);
    store.getState().setActiveProfile("gt3");
    await store.getState().saveProfile(builtin);
    expect(store.getState().activeProfileId).toBe("copy-1");
    store.getState().setActiveProfile("other");
    await store.getState().saveProfile(builtin);
    expect(store.getState().activeProfileId).toBe("other");
  });
});
