// The design canvas's layer context menu: its entries in order, in groups, with why an entry is
// disabled. The canvas draws it and binds each id to its action.
import type { Layer } from "./document";

export type LayerMenuId =
  | "edit-text"
  | "cleanup"
  | "duplicate"
  | "front"
  | "forward"
  | "backward"
  | "back"
  | "hcenter"
  | "vcenter"
  | "fit"
  | "lock"
  | "hide"
  | "delete";

export type LayerMenuEntry =
  | { id: string; separator: true }
  | {
      id: LayerMenuId;
      label: string;
      disabledReason: string | null;
      checked?: boolean;
      danger?: boolean;
      role?: "menuitemcheckbox";
    };

export const lockedLayerReason = "This layer is locked. Unlock it first.";
export const missingFileReason = "Its file is missing from the library. Relink it first.";

/**
 * The entries for a layer. `locked` is its effective lock; `fileMissing` says an image's library
 * file is gone; `areaNoun` names the area ("printable area", "working area").
 */
export function layerMenuEntries(
  layer: Layer,
  o: { locked: boolean; fileMissing: boolean; areaNoun: string },
): LayerMenuEntry[] {
  const ifUnlocked = o.locked ? lockedLayerReason : null;
  const groups: LayerMenuEntry[][] = [
    [
      ...(layer.kind === "text"
        ? [{ id: "edit-text" as const, label: "Edit text", disabledReason: ifUnlocked }]
        : []),
      ...(layer.kind === "image"
        ? [
            {
              id: "cleanup" as const,
              label: "Remove background…",
              disabledReason: o.fileMissing ? missingFileReason : null,
            },
          ]
        : []),
    ],
    [
      { id: "duplicate", label: "Duplicate", disabledReason: null },
      { id: "front", label: "Bring to front", disabledReason: null },
      { id: "forward", label: "Bring forward", disabledReason: null },
      { id: "backward", label: "Send backward", disabledReason: null },
      { id: "back", label: "Send to back", disabledReason: null },
    ],
    [
      { id: "hcenter", label: "Centre horizontally", disabledReason: ifUnlocked },
      { id: "vcenter", label: "Centre vertically", disabledReason: ifUnlocked },
      { id: "fit", label: `Fit inside the ${o.areaNoun}`, disabledReason: ifUnlocked },
    ],
    [
      { id: "lock", label: "Locked", disabledReason: null, checked: layer.locked, role: "menuitemcheckbox" },
      { id: "hide", label: "Hide", disabledReason: null },
    ],
    [{ id: "delete", label: "Delete layer", disabledReason: ifUnlocked, danger: true }],
  ];
  const out: LayerMenuEntry[] = [];
  for (const g of groups.filter((g) => g.length > 0)) {
    if (out.length > 0) out.push({ id: `sep-${out.length}`, separator: true });
    out.push(...g);
  }
  return out;
}
