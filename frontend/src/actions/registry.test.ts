import { describe, expect, it } from "vitest";
import type { Action } from "./registry";
import { createActionRegistry } from "./registry";

function registryWith(action: Partial<Action>) {
  const notices: string[] = [];
  const runs: string[] = [];
  const registry = createActionRegistry((kind, text) => notices.push(`${kind}: ${text}`));
  registry.register([
    {
      id: "file.import",
      label: "Import artwork…",
      palette: "Commands",
      perform: () => void runs.push("import"),
    },
    {
      id: "palette.toggle",
      label: "Command palette",
      shortcut: { key: "k", mod: true },
      perform: () => void runs.push("palette"),
      ...action,
    },
  ]);
  return { registry, notices, runs };
}

const key = (
  k: string,
  mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {},
) => ({
  key: k,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("action registry", () => {
  it("lists only palette actions that are not hidden, in registration order", () => {
    const { registry } = registryWith({ palette: "Commands", hidden: () => true });
    expect(registry.paletteEntries().map((a) => a.id)).toEqual(["file.import"]);
  });

  it.each([
    ["Ctrl+K", key("k", { ctrlKey: true }), "palette.toggle"],
    ["⌘K", key("K", { metaKey: true }), "palette.toggle"],
    ["K alone", key("k"), undefined],
    ["Ctrl+Shift+K", key("k", { ctrlKey: true, shiftKey: true }), undefined],
    ["Ctrl+Alt+K", key("k", { ctrlKey: true, altKey: true }), undefined],
  ])("resolves %s", (_name, event, id) => {
    expect(registryWith({}).registry.forKey(event)?.id).toBe(id);
  });

  it("refuses an action that cannot run yet with its reason, as a notice, without running it", async () => {
    const { registry, notices, runs } = registryWith({ enabled: () => "The palette is not built yet." });
    expect(await registry.perform("palette.toggle")).toEqual({
      kind: "refused",
      text: "The palette is not built yet.",
    });
    expect(notices).toEqual(["info: The palette is not built yet."]);
    expect(runs).toEqual([]);
  });

  it("turns a throwing perform into a failed outcome and an error notice", async () => {
    const { registry, notices } = registryWith({
      perform: () => Promise.reject(new Error("dialog gone")),
    });
    expect(await registry.perform("palette.toggle")).toEqual({ kind: "failed", text: "dialog gone" });
    expect(notices).toEqual(["error: Command palette failed: dialog gone"]);
  });

  it("lets a workspace replace the frame's placeholder and removes only its own registration", async () => {
    const { registry, runs } = registryWith({});
    const remove = registry.register([
      { id: "palette.toggle", label: "Palette", perform: () => void runs.push("new") },
    ]);
    await registry.perform("palette.toggle");
    remove();
    expect(runs).toEqual(["new"]);
    expect(registry.has("palette.toggle")).toBe(false);
    expect((await registry.perform("nope")).kind).toBe("refused");
  });
});
