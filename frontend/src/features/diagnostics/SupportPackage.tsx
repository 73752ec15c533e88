// The support package: app, adapter and hardware facts collected by the back end, and their export
// as one JSON file. Customer artwork is never part of it.
import { useState } from "react";
import { useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import {
  diagnosticsView,
  initialDiagnosticsPage,
  supportPackageName,
  type DiagnosticsPageState,
} from "./diagnosticsPage";

export function SupportPackage() {
  const [state, setState] = useState<DiagnosticsPageState>(initialDiagnosticsPage);
  const view = diagnosticsView(state);
  const collect = useApp((s) => s.collectSupportPackage);
  const exportTo = useApp((s) => s.exportSupportPackage);

  const run = async () => {
    if (state.running) return;
    setState((s) => ({ ...s, running: true, error: null }));
    const read = await collect();
    if (read.kind === "done") setState({ bundle: read.value, running: false, error: null });
    else setState((s) => ({ ...s, running: false, error: read.text }));
  };

  const exportPackage = async () => {
    const path = await saveFileDialog({
      defaultPath: supportPackageName,
      filters: [{ name: "JSON", extensions: ["json"] }],
    });
    if (!path) return;
    await exportTo(path);
  };

  return (
    <div className="diag-support" aria-label="Support package">
      <div className="diag-actions">
        <button type="button" onClick={() => void run()} disabled={state.running} aria-busy={state.running}>
          {state.running && <span className="diag-spinner" aria-hidden="true" />}
          {view.runLabel}
        </button>
        <button type="button" onClick={() => void exportPackage()}>
          Export support package…
        </button>
      </div>
      {view.placeholder && <p className="muted">{view.placeholder}</p>}
      {view.failure && (
        <p className="diag-failure" role="alert">
          {view.failure}
        </p>
      )}
      {view.environment && (
        <>
          <section aria-label="Environment">
            <h3>Environment</h3>
            <dl className="diag-facts">
              {view.environment.map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
          </section>
          <section aria-label="Printer adapters">
            <h3>Printer adapters</h3>
            {view.adaptersEmpty && <p className="muted">{view.adaptersEmpty}</p>}
            <ul>
              {view.adapters.map((a) => (
                <li key={a.id}>
                  <strong>{a.name}</strong> <span className="muted">{a.transport}</span>{" "}
                  {a.isSimulation && <span className="biz-badge">Simulated</span>}
                  <div className="muted">{a.description}</div>
                </li>
              ))}
            </ul>
          </section>
          <section aria-label="Hardware capabilities">
            <h3>Hardware capabilities</h3>
            {view.capabilitiesEmpty && <p className="muted">{view.capabilitiesEmpty}</p>}
            <ul>
              {view.capabilities.map((c) => (
                <li key={c.name}>
                  <strong>{c.name}</strong> <span className="biz-badge">{c.state}</span>
                  <div className="muted">{c.detail}</div>
                </li>
              ))}
            </ul>
          </section>
          <section aria-label="Recent errors">
            <h3>Recent errors</h3>
            {view.recentErrorsEmpty && <p className="muted">{view.recentErrorsEmpty}</p>}
            <ul className="diag-errors">
              {view.recentErrors.map((line, i) => (
                <li key={i}>
                  <code>{line}</code>
                </li>
              ))}
            </ul>
          </section>
        </>
      )}
    </div>
  );
}
