// The inspector's advanced view: the job draft as JSON and, for a technician on the simulated
// printer, the simulator's scenarios.
import { InspectorSection } from "../../../components/InspectorSection";
import { simulatedPrinterStates } from "../../../model/jobSettings";
import { useApp } from "../../../store/appStore";

export function AdvancedSection() {
  const jobSettings = useApp((s) => s.jobSettings);
  const placement = useApp((s) => s.placement);
  const userMode = useApp((s) => s.userMode);
  const simulated = useApp((s) => s.printerStatus?.isSimulation === true);
  const scenario = useApp((s) => s.simulatorScenario);
  return (
    <InspectorSection title="Advanced" defaultOpen={false}>
      <p>Current job draft (read-only)</p>
      <pre tabIndex={0} aria-label="Job draft JSON" aria-readonly="true" className="json-block">
        {JSON.stringify({ jobSettings, placement }, null, 2)}
      </pre>
      {userMode === "TECHNICIAN" && simulated && (
        <>
          <p>
            Simulator scenarios <span className="badge">SIMULATION</span>
          </p>
          <div className="button-row">
            {simulatedPrinterStates.map((name) => (
              <button key={name} type="button" onClick={() => void scenario(name)}>
                {name}
              </button>
            ))}
          </div>
          <p className="muted">Drives the simulated printer only — real hardware is never affected.</p>
        </>
      )}
    </InspectorSection>
  );
}
