// The OPERATE "Release Checklist" tab: hand-written verdicts, cross-checked against the line-up.
import { appVersion } from "../../store/appStore";
import { Metric } from "../business";
import type { CheckState } from "./releaseChecklist";
import { checklistView, releaseChecklist, stateLabels } from "./releaseChecklist";
import "./operate.css";

const badgeClass: Record<CheckState, string> = {
  PASS: "biz-badge biz-badge--ok",
  PARTIAL: "biz-badge biz-badge--warning",
  BLOCKED: "biz-badge checklist-badge--blocked",
  NOT_APPLICABLE: "biz-badge",
};

export function ReleaseChecklistTab() {
  const view = checklistView(appVersion);
  return (
    <section className="biz overview" aria-label="Release checklist">
      <header>
        <h2>Release checklist</h2>
        <p className="muted">Hand-written verdicts and the gates still open before a release</p>
      </header>
      <div className="checklist-note" role="note">
        <p>
          Manual checklist, written by hand on {releaseChecklist.reviewedOn} for build{" "}
          {releaseChecklist.reviewedFor}. Nothing on this screen is checked by the app.
        </p>
        <p>
          Lines marked as catalogue lines are read from the machine line-up, not from the hand-written record.
        </p>
        {view.buildNote && <p>{view.buildNote}</p>}
      </div>
      <div className="biz-metrics">
        <Metric label="Pass" value={view.pass} hint="Rows marked pass" />
        <Metric label="Partial" value={view.partial} hint="Rows marked partial" />
        <Metric label="Blocked" value={view.blocked} hint="Rows marked blocked" warn={view.blocked > 0} />
      </div>
      <p>
        <strong>Release rule.</strong> Production readiness requires zero blockers. Hardware claims cannot
        pass from software tests alone.
      </p>
      <ul className="jobs-list">
        {view.rows.map((row) => (
          <li key={row.area} className="checklist-row" aria-label={row.area}>
            <h3>
              {row.area} <span className={badgeClass[row.shown]}>{stateLabels[row.shown]}</span>
            </h3>
            <p>Evidence: {row.evidence}</p>
            <p>Next gate: {row.next}</p>
            {row.notes.map((note) => (
              <p key={note} className="checklist-catalogue muted">
                {note}
              </p>
            ))}
          </li>
        ))}
      </ul>
    </section>
  );
}
