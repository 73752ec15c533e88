// Native menu item ids to the actions the front end takes for them.
import type { Area, UserMode } from "./workspaces";
import { isArea, isDestinationId, isUserMode } from "./workspaces";
import type { Unit } from "./units";
import { isUnit } from "./units";

export type MenuAction =
  | { kind: "IMPORT_ARTWORK" }
  | { kind: "OPEN_DESIGN" }
  | { kind: "SAVE_DESIGN" }
  | { kind: "OPEN_JOB" }
  | { kind: "SAVE_JOB" }
  | { kind: "EXPORT_DIAGNOSTICS" }
  | { kind: "ADD_MACHINE" }
  | { kind: "CHOOSE_WORKSPACE" }
  | { kind: "QUIT" }
  | { kind: "OPEN_SETTINGS"; section: string }
  | { kind: "ZOOM"; step: 1 | -1 | 0 }
  | { kind: "OPEN_WORKSPACE"; id: string }
  | { kind: "SET_AREA"; area: Area }
  | { kind: "SET_UNIT"; unit: Unit }
  | { kind: "SET_USER_MODE"; mode: UserMode };

const fixed: Record<string, MenuAction> = {
  "file.import": { kind: "IMPORT_ARTWORK" },
  "design.open": { kind: "OPEN_DESIGN" },
  "design.save": { kind: "SAVE_DESIGN" },
  "project.open": { kind: "OPEN_JOB" },
  "project.save": { kind: "SAVE_JOB" },
  "diagnostics.export": { kind: "EXPORT_DIAGNOSTICS" },
  "machine.add": { kind: "ADD_MACHINE" },
  "machine.workspace": { kind: "CHOOSE_WORKSPACE" },
  "app.quit": { kind: "QUIT" },
  "settings.open": { kind: "OPEN_SETTINGS", section: "general" },
  "settings.updates": { kind: "OPEN_SETTINGS", section: "updates" },
  "view.zoomIn": { kind: "ZOOM", step: 1 },
  "view.zoomOut": { kind: "ZOOM", step: -1 },
  "view.zoomReset": { kind: "ZOOM", step: 0 },
};

/** The action of a menu item id; null for ids this build does not know. */
export function menuActionOf(id: unknown): MenuAction | null {
  if (typeof id !== "string") return null;
  if (Object.hasOwn(fixed, id)) return fixed[id]!;
  const dot = id.indexOf(".");
  if (dot < 0) return null;
  const prefix = id.slice(0, dot);
  const rest = id.slice(dot + 1);
  if (prefix === "workspace" && isDestinationId(rest)) return { kind: "OPEN_WORKSPACE", id: rest };
  if (prefix === "area" && isArea(rest)) return { kind: "SET_AREA", area: rest };
  if (prefix === "unit" && isUnit(rest)) return { kind: "SET_UNIT", unit: rest };
  if (prefix === "mode" && isUserMode(rest)) return { kind: "SET_USER_MODE", mode: rest };
  return null;
}

export type SaveProjectChoice =
  | { kind: "NO_JOB" }
  | { kind: "SAVE"; jobId: string; jobName: string }
  | { kind: "CHOOSE_IN_QUEUE"; count: number };

export function saveProjectChoice(jobs: readonly { id: string; name: string }[]): SaveProjectChoice {
  if (jobs.length === 0) return { kind: "NO_JOB" };
  if (jobs.length === 1) return { kind: "SAVE", jobId: jobs[0]!.id, jobName: jobs[0]!.name };
  return { kind: "CHOOSE_IN_QUEUE", count: jobs.length };
}
