// The white-ink setup's rules: the headline, the checks on what the operator types, and the slot
// assignment, which keeps the order it was loaded in so that saving it unchanged changes nothing.
import type { InkRole, NativeSetupView, PrinterProfileData, SlotAssignment } from "../../api/records.gen";

export const slotRoles: { role: InkRole; name: string }[] = [
  { role: "CYAN", name: "Cyan" },
  { role: "MAGENTA", name: "Magenta" },
  { role: "YELLOW", name: "Yellow" },
  { role: "BLACK", name: "Black" },
  { role: "WHITE", name: "White" },
  { role: "WHITE2", name: "White 2" },
  { role: "UNASSIGNED", name: "Not used" },
];

export const roleName = (role: string) => slotRoles.find((r) => r.role === role)?.name ?? role;

export const colorbyteText = (b: number) => `0x${(b & 0xff).toString(16).padStart(2, "0")}`;

const colourRoles: readonly InkRole[] = ["CYAN", "MAGENTA", "YELLOW", "BLACK"];
export const isWhiteRole = (role: InkRole) => role === "WHITE" || role === "WHITE2";

/** The printer profiles the setup is for: every one that is not a GT-3. */
export const epsonProfiles = (profiles: PrinterProfileData[]) =>
  profiles.filter((p) => !`${p.baseEngine} ${p.printerType}`.toLowerCase().includes("gt-3"));

export function setupHeadline(view: NativeSetupView): string {
  if (view.status.whiteUnlocked) return "White ink ready: proved on this machine, step by step.";
  if (view.status.colourUnlocked)
    return "Colour only: Quorvex's own prints work here. White is still locked.";
  const steps = view.status.steps;
  const done = steps.filter((s) => s.state === "DONE").length;
  return `Locked — ${done} of ${steps.length} steps done. Nothing is sent until each is proved.`;
}

/** Step 1 joins the engine and queue steps: done when both are. */
export function engineAndQueueStep(view: NativeSetupView): { done: boolean; detail: string } {
  const parts = view.status.steps.filter((s) => s.id === "ENGINE" || s.id === "QUEUE");
  return {
    done: parts.length === 2 && parts.every((s) => s.state === "DONE"),
    detail: parts
      .map((s) => s.detail)
      .filter(Boolean)
      .join(" "),
  };
}

export const stepState = (view: NativeSetupView, id: string) =>
  view.status.steps.find((s) => s.id === id)?.state ?? "BLOCKED";

/** What the back end says of a step: why it waits, or what was recorded; "" when it says nothing. */
export const stepDetail = (view: NativeSetupView, id: string) =>
  view.status.steps.find((s) => s.id === id)?.detail ?? "";

export const stateChip = (state: string) =>
  state === "DONE" ? "Done" : state === "TODO" ? "To do" : "Waiting";

const number = (text: string): number | null => {
  const t = text.trim();
  if (t === "") return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
};

/** The starting feed, or the text that says why it cannot be used. */
export function feedCheck(
  text: string,
  maxFeedMm: number,
): { ok: true; mm: number } | { ok: false; error: string } {
  const n = number(text);
  if (n === null) return { ok: false, error: "Enter the starting feed in mm." };
  if (n < 0 || n > maxFeedMm)
    return { ok: false, error: `The starting feed must be between 0 and ${maxFeedMm} mm.` };
  return { ok: true, mm: n };
}

/** Both white shifts, or the text that says why they cannot be used. */
export function shiftCheck(
  across: string,
  down: string,
): { ok: true; x: number; y: number } | { ok: false; error: string } {
  const x = number(across);
  const y = number(down);
  if (x === null || y === null || Math.abs(x) > 20 || Math.abs(y) > 20)
    return { ok: false, error: "Shifts must be numbers within ±20 mm." };
  return { ok: true, x, y };
}

/** The assignment with one slot's role chosen: replaced in place, appended when new, removed for "Not used". */
export function assignRole(assignment: SlotAssignment[], colorbyte: number, role: InkRole): SlotAssignment[] {
  if (role === "UNASSIGNED") return assignment.filter((a) => a.colorbyte !== colorbyte);
  if (assignment.some((a) => a.colorbyte === colorbyte))
    return assignment.map((a) => (a.colorbyte === colorbyte ? { colorbyte, role } : a));
  return [...assignment, { colorbyte, role }];
}

export const roleOf = (assignment: SlotAssignment[], colorbyte: number): InkRole =>
  assignment.find((a) => a.colorbyte === colorbyte)?.role ?? "UNASSIGNED";

/** Why the assignment cannot be saved, or null. */
export function assignmentProblem(assignment: SlotAssignment[]): string | null {
  for (const role of ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE2"] as const)
    if (assignment.filter((a) => a.role === role).length > 1)
      return `${roleName(role)} is assigned to more than one slot.`;
  if (assignment.filter((a) => a.role === "WHITE").length > 2) return "White can go to at most two slots.";
  return null;
}

/**
 * Whether the form differs from what was loaded. The assignment is compared in its kept order, as
 * the back end compares it: another order of the same pairs would count as a change there and
 * forget the registration proof.
 */
export function setupChanged(
  view: NativeSetupView,
  engineId: string,
  queue: string,
  assignment: SlotAssignment[],
): boolean {
  const saved = view.setup.assignment;
  return (
    (view.setup.engineId ?? "") !== engineId ||
    (view.setup.queue ?? "") !== queue ||
    saved.length !== assignment.length ||
    saved.some((a, i) => a.colorbyte !== assignment[i]!.colorbyte || a.role !== assignment[i]!.role)
  );
}

/** The colour slots of an assignment, for the bar and registration tests. */
export const colourSlots = (assignment: SlotAssignment[]) =>
  assignment.filter((a) => colourRoles.includes(a.role));

/** The print queue choices: the known queues' names plus the saved one, each once. */
export function queueChoices(known: string[], saved: string | null | undefined): string[] {
  const names = [...known];
  if (saved && !names.includes(saved)) names.push(saved);
  return names;
}

// ----- The own-driver print dialog -----

export type PassResult = { accepted: boolean; message: string; spoolerJobId?: string | null };

/** A pass can go only when the path is open, nothing runs, it was not sent, and the one before was accepted. */
export function canSendPass(
  index: number,
  results: (PassResult | undefined)[],
  locked: boolean,
  running: boolean,
): boolean {
  if (locked || running || results[index]) return false;
  return index === 0 || results[index - 1]?.accepted === true;
}

export const replyText = (r: PassResult) => `${r.message}${r.spoolerJobId ? ` (job ${r.spoolerJobId})` : ""}`;
