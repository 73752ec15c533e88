import { describe, expect, it } from "vitest";
import { backEnd } from "../../store/fakeBackEnd";
import {
  askAtStartupOf,
  canToggleDockItem,
  noMatchText,
  searchSettings,
  writeAskAtStartup,
} from "./settingsModel";

describe("settings search", () => {
  it.each([
    ["icc", ["Color management → ICC profiles, rendering intent, ink limits"]],
    ["  ICC ", ["Color management → ICC profiles, rendering intent, ink limits"]],
    ["millimetres", ["General → Units (mm, cm, inches)"]],
    ["updates", ["Updates → App updates"]],
    ["zzzqqq", []],
    ["   ", []],
  ])("%j", (query, hits) => {
    expect(searchSettings(query).map((h) => h.text)).toEqual(hits);
  });

  it("has a text for no match", () => {
    expect(noMatchText).toBe("No setting matches. Try a machine, material or feature name.");
  });
});

describe("dock workspaces", () => {
  const all = ["a", "b", "c"];
  it.each([
    ["a", [], true],
    ["a", ["b"], true],
    ["a", ["b", "c"], false],
    ["b", ["b", "c"], true],
  ])("%s with %j hidden can change: %s", (id, hidden, can) => {
    expect(canToggleDockItem(id, hidden, all)).toBe(can);
  });
});

describe("ask at start-up", () => {
  it.each([
    [null, true],
    ["false", true],
    ["true", false],
  ])("stored %j reads as ask %s", (stored, ask) => {
    expect(askAtStartupOf(stored)).toBe(ask);
  });

  it.each([
    [false, "true"],
    [true, "false"],
  ])("box %s writes startup.skipChooser = %s", async (ask, value) => {
    const { deps, args } = backEnd({ set_setting: null });
    expect(await writeAskAtStartup(deps.call, ask)).toEqual({ ask, error: null });
    expect(args).toEqual([{ name: "set_setting", args: { key: "startup.skipChooser", value } }]);
  });

  it("a failed write puts the box back", async () => {
    const { deps } = backEnd({
      set_setting: () => {
        throw new Error("Database error: disk full");
      },
    });
    expect(await writeAskAtStartup(deps.call, false)).toEqual({
      ask: true,
      error: "Database error: disk full",
    });
  });
});
