// The compatibility report of the flatbed: what this installation has proven, what works only
// against the simulator and what remains unproven, with the evidence that would settle it. Built
// again by the back end each time the tab opens or Refresh is pressed.
import { useEffect, useMemo } from "react";
import { appStore, useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import { localTime } from "../maintenance";
import { compatDefaultFile, compatNoEvidence, compatNotLoaded, groupCompatEntries } from "./compatModel";

export function CompatibilityCard() {
  const report = useApp((s) => s.compatReport);
  const groups = useMemo(() => (report ? groupCompatEntries(report) : []), [report]);
  useEffect(() => void appStore.getState().refreshCompatReport(), []);

  const exportReport = async () => {
    const path = await saveFileDialog({
      defaultPath: compatDefaultFile,
      filters: [{ name: "Text", extensions: ["txt"] }],
    });
    if (path) await appStore.getState().exportCompatReport(path);
  };

  return (
    <section className="diag-card" aria-label="Compatibility Report">
      <header>
        <h3>Compatibility Report</h3>
        <button
          type="button"
          className="button"
          onClick={() => void appStore.getState().refreshCompatReport()}
        >
          Refresh
        </button>{" "}
        <button type="button" className="button" onClick={() => void exportReport()}>
          Export…
        </button>
      </header>
      {!report ? (
        <p className="muted">{compatNotLoaded}</p>
      ) : (
        <>
          <p className="muted">
            Profile: {report.printerProfile} · generated {localTime(report.generatedAt)}
          </p>
          {groups.map((g) => (
            <div key={g.status} className="diag-compat-group" role="group" aria-label={g.label}>
              <p>
                <span className={`biz-badge diag-compat--${g.style}`}>{g.label}</span>{" "}
                <span className="muted">{g.count}</span>
              </p>
              <ul>
                {g.entries.map((e, i) => (
                  <li key={`${e.function}#${i}`}>
                    <strong>{e.function}</strong>
                    <div className="diag-compat-detail">{e.detail}</div>
                  </li>
                ))}
              </ul>
            </div>
          ))}
          <h4>Evidence needed from you</h4>
          {report.evidenceNeeded.length === 0 ? (
            <p className="muted">{compatNoEvidence}</p>
          ) : (
            <ul aria-label="Evidence needed from you">
              {report.evidenceNeeded.map((item, i) => (
                <li key={i}>{item}</li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}
