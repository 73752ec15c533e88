// The settings window's rows: a labelled setting, a button that leads where a setting lives, and the
// notes for what is not built or not known.
import type { ReactNode } from "react";
import { actions, workspaceActionId } from "../../actions/actions";
import { shellHasWindow } from "../../store/platform";
import { uiStore } from "../../store/uiStore";
import type { OperateTab } from "../../store/operateTabs";
import { requestOperateTab } from "../../store/operateTabs";
import "./settings.css";

export const close = () => uiStore.getState().closeSettings();

export function Row({ label, hint, children }: { label: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="settings-row" role="group" aria-label={label}>
      <div>
        <div className="settings-row-label">{label}</div>
        {hint && <div className="muted settings-row-hint">{hint}</div>}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

/** A button that leads elsewhere; with `unavailable`, disabled and the reason shown beside it. */
export function Lead({
  target,
  go,
  unavailable = null,
}: {
  target: string;
  go: () => void;
  unavailable?: string | null;
}) {
  return (
    <>
      <button
        type="button"
        className="button"
        onClick={go}
        disabled={unavailable !== null}
        title={unavailable ?? undefined}
      >
        {target} →
      </button>
      {unavailable && <span className="muted settings-unavailable">{unavailable}</span>}
    </>
  );
}

/** Why the device chooser cannot open here, or null when it can. */
export const chooserUnavailable = () => actions.get("machine.workspace")?.enabled?.() ?? null;
/** The update card lives in the desktop app; the browser page has nothing that can install an update. */
export const updatesUnavailable = () =>
  shellHasWindow() ? null : "Updates are checked and installed by the desktop app, not by this browser page.";

/** Closes the settings, opens OPERATE and asks it for `tab`. */
export const toOperate = (tab: OperateTab) => () => {
  close();
  requestOperateTab(tab);
  void actions.perform(workspaceActionId("operate"));
};
export const toWorkspace =
  (id: string, sections: string[] = []) =>
  () => {
    close();
    void actions.perform(workspaceActionId(id)).then(() => {
      if (sections.length > 0) uiStore.getState().focusInspector(sections);
    });
  };
export const operateLabel: Record<string, string> = {
  MACHINES: "Machines",
  QUEUE: "Queue",
  COSTING: "Costing",
  MAINTENANCE: "Maintenance",
  INSPECTOR: "Inspector",
  DIAGNOSTICS: "Diagnostics",
  AUDIT: "Release Checklist",
};
export function OperateRow({ label, tab, hint }: { label: string; tab: OperateTab; hint?: string }) {
  return (
    <Row label={label} hint={hint}>
      <Lead target={`Production Center › ${operateLabel[tab] ?? tab}`} go={toOperate(tab)} />
    </Row>
  );
}

// Each row: its label, the inspector section it opens and the section's title to bring into view.
export const ripRows: [string, string, string][] = [
  ["Presets", "Presets", "Presets"],
  ["White ink underbase", "White Ink Underbase", "White Ink Underbase"],
  ["Garment size grading", "Size grading", "Placement"],
];

export function NotYet({ items }: { items: string[] }) {
  if (items.length === 0) return null;
  return (
    <div className="settings-notyet" role="note" aria-label="Not in Quorvex yet">
      <strong>Not in Quorvex yet</strong>
      <ul>
        {items.map((i) => (
          <li key={i}>{i}</li>
        ))}
      </ul>
    </div>
  );
}

export function NotKnown({ reason }: { reason: string }) {
  return <span className="badge">Not known: {reason}</span>;
}
