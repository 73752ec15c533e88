// The print canvas's context menu, one row per item: its words, and what picking it does to the
// placed artwork. Rows of one group sit together; a separator stands between groups.
import type { MenuEntry } from "../../components/ContextMenu";
import { centreAcross, centreOn, fitToArea, quarterTurn } from "../../model/canvasView";
import type { Area, PlacementPresetName } from "../../model/placement";
import type { Placement } from "../../model/records";

/** What the menu acts on: the placed box, the printable area and the placement's preset. */
export type CanvasMenuTarget = { placement: Placement; area: Area; preset: PlacementPresetName };

/** What the menu's items can do; the canvas binds them to the store. */
export type CanvasMenuActions = {
  updatePlacement(patch: Partial<Placement>): void;
  applyPreset(preset: PlacementPresetName): void;
  openCleanup(): void;
  takeOff(): void;
  deleteArtwork(): void;
};

type Row = {
  id: string;
  group: number;
  label: string | ((preset: PlacementPresetName) => string);
  danger?: boolean;
  checked?: (p: Placement) => boolean;
  pick: (t: CanvasMenuTarget, a: CanvasMenuActions) => void;
};

// The menu's words for each preset; a custom placement resets to centre chest.
const resetNames: Record<PlacementPresetName, string> = {
  CENTER_CHEST: "centre chest",
  LEFT_CHEST: "left chest",
  RIGHT_CHEST: "right chest",
  FULL_FRONT: "full front",
  FULL_BACK: "full back",
  SLEEVE: "sleeve",
  POCKET: "pocket",
  CUSTOM: "centre chest",
};

const place = (a: CanvasMenuActions, p: Placement | null) => p && a.updatePlacement(p);

const rows: readonly Row[] = [
  {
    id: "across",
    group: 0,
    label: "Centre across the platen",
    pick: (t, a) => place(a, centreAcross(t.placement, t.area)),
  },
  {
    id: "on",
    group: 0,
    label: "Centre on the platen",
    pick: (t, a) => place(a, centreOn(t.placement, t.area)),
  },
  {
    id: "fit",
    group: 0,
    label: "Fit to the printable area",
    pick: (t, a) => place(a, fitToArea(t.placement, t.area)),
  },
  {
    id: "right",
    group: 1,
    label: "Rotate 90° right",
    pick: (t, a) => a.updatePlacement({ rotationDeg: quarterTurn(t.placement.rotationDeg, 1) }),
  },
  {
    id: "left",
    group: 1,
    label: "Rotate 90° left",
    pick: (t, a) => a.updatePlacement({ rotationDeg: quarterTurn(t.placement.rotationDeg, -1) }),
  },
  {
    id: "mirror",
    group: 1,
    label: "Mirror",
    checked: (p) => p.mirrored,
    pick: (t, a) => a.updatePlacement({ mirrored: !t.placement.mirrored }),
  },
  {
    id: "reset",
    group: 2,
    label: (preset) => `Reset to ${resetNames[preset]}`,
    pick: (t, a) => a.applyPreset(t.preset === "CUSTOM" ? "CENTER_CHEST" : t.preset),
  },
  { id: "cleanup", group: 3, label: "Remove background…", pick: (_, a) => a.openCleanup() },
  { id: "off", group: 4, label: "Take off the platen", pick: (_, a) => a.takeOff() },
  { id: "delete", group: 4, label: "Delete from library", danger: true, pick: (_, a) => a.deleteArtwork() },
];

/** The menu's entries; with nothing placed every item is there, disabled. */
export function canvasMenuEntries(placement: Placement | null, preset: PlacementPresetName): MenuEntry[] {
  const why = placement ? null : "Nothing is on the platen.";
  return rows.flatMap((row, i): MenuEntry[] => {
    const entry: MenuEntry = {
      id: row.id,
      label: typeof row.label === "string" ? row.label : row.label(preset),
      disabledReason: why,
      ...(row.checked && { checked: placement ? row.checked(placement) : false }),
      ...(row.danger && { danger: true }),
    };
    const previous = rows[i - 1];
    return previous && previous.group !== row.group
      ? [{ id: `s${row.group}`, separator: true }, entry]
      : [entry];
  });
}

/** Does what the picked item says; an unknown id does nothing. */
export function pickCanvasMenu(id: string, target: CanvasMenuTarget, actions: CanvasMenuActions): void {
  rows.find((r) => r.id === id)?.pick(target, actions);
}
