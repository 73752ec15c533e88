// The production centre's tabs and how any screen asks it to show one: the request is remembered for
// the next time OPERATE opens and told to an open OPERATE view.
export const operateTabs = [
  { id: "OVERVIEW", label: "Overview" },
  { id: "QUEUE", label: "Queue" },
  { id: "HISTORY", label: "History" },
  { id: "ORDERS", label: "Orders" },
  { id: "MACHINES", label: "Machines" },
  { id: "MAINTENANCE", label: "Maintenance" },
  { id: "COSTING", label: "Costing" },
  { id: "INSPECTOR", label: "Inspector" },
  { id: "DIAGNOSTICS", label: "Diagnostics" },
  { id: "AUDIT", label: "Release Checklist" },
] as const;
export type OperateTab = (typeof operateTabs)[number]["id"];

export const operateTabEvent = "quorvex:operate-tab";

let pending: OperateTab | null = null;

/** Remembers the tab for the next time OPERATE opens and tells an open OPERATE view to switch. */
export function requestOperateTab(tab: OperateTab) {
  pending = tab;
  window.dispatchEvent(new CustomEvent<OperateTab>(operateTabEvent, { detail: tab }));
}

/** The tab OPERATE opens on: the pending one (which is then cleared), else the overview. */
export function takePendingOperateTab(): OperateTab {
  const tab = pending ?? "OVERVIEW";
  pending = null;
  return tab;
}
