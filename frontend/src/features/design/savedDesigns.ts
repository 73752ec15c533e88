// "Save design" and "Open…" of the design canvas: a design kept by its layers in the shop database,
// the saved-design reference brought up to date, and a saved one opened in place of the open design
// after asking when the open one has changes that are not saved. The design slice runs these with
// its command client.
import type { SavedDesign } from "../../api/records.gen";
import type { DesignDoc, DesignState } from "../../model/design/document";
import { newDesignState } from "../../model/design/document";
import { designSnapshot, isUnsaved, setDesignSnapshot, updateRecovery } from "../../model/design/recovery";
import { defaultDesignName, designSummary, readDesign, writeDesign } from "../../model/design/savedForm";
import { errorText } from "../../model/errorText";
import type { Call } from "../../store/slice";
import type { SavedRow } from "./state";

export const saveTitle =
  "Save the LAYERS so this design can be reopened and edited. Different from “Use this design”, which flattens it to one image.";
export const nothingSavedText =
  "Nothing saved yet. “Save design” keeps the layers so you can reopen and edit them; “Use this design” flattens them into one image for printing, which cannot be reopened.";

export type Notify = (kind: "info" | "success" | "warning" | "error", text: string) => void;

const freshId = (): string =>
  typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `design-${Date.now()}-${Math.random().toString(16).slice(2)}`;

/** Saves the design under the reference's id (a new one the first time); answers whether it did. */
export async function saveDesign(
  call: Call,
  doc: DesignDoc,
  notify: Notify,
  now: Date = new Date(),
): Promise<boolean> {
  const docJson = writeDesign(doc);
  const stamp = now.toISOString();
  const record: SavedDesign = {
    id: designSnapshot().id ?? freshId(),
    name: defaultDesignName(now),
    docJson,
    createdAt: stamp,
    updatedAt: stamp,
  };
  try {
    await call("save_design", { design: record });
  } catch (e) {
    notify("error", `Could not save the design: ${errorText(e)}`);
    return false;
  }
  setDesignSnapshot({ id: record.id, snapshot: docJson });
  updateRecovery(doc);
  notify(
    "success",
    `Saved as “${record.name}”. Open it again from Open… — this keeps the layers, unlike “Use this design”, which flattens them to one image.`,
  );
  return true;
}

/** The saved designs as the Open… panel lists them; null when they could not be read. */
export async function listSavedDesigns(call: Call, notify: Notify): Promise<SavedRow[] | null> {
  let list: SavedDesign[];
  try {
    list = await call("list_designs", {});
  } catch (e) {
    notify("error", `Could not read the saved designs: ${errorText(e)}`);
    return null;
  }
  return list.map((design) => {
    const read = readDesign(design.docJson);
    return {
      design,
      summary: read.ok ? designSummary(read.doc) : "Cannot be read",
      when: design.updatedAt.slice(0, 16).replace("T", " "),
    };
  });
}

export const openQuestion = (name: string): string =>
  `Open “${name}”? The design on the canvas has changes that are not saved; they will be lost.`;

/**
 * Reads a saved design into a new design state (no history). When the open design has unsaved
 * changes, `ask` is asked first; answering no changes nothing. Answers the new state, or null.
 */
export async function openSavedDesign(
  current: DesignDoc | null,
  design: SavedDesign,
  notify: Notify,
  ask: (question: string) => Promise<boolean>,
): Promise<DesignState | null> {
  const read = readDesign(design.docJson);
  if (!read.ok) {
    notify("error", read.message || "That saved design could not be read.");
    return null;
  }
  if (current && isUnsaved(current) && !(await ask(openQuestion(design.name)))) return null;
  setDesignSnapshot({ id: design.id, snapshot: writeDesign(read.doc) });
  updateRecovery(read.doc);
  notify("info", `Opened “${design.name}”.`);
  return newDesignState(read.doc);
}
