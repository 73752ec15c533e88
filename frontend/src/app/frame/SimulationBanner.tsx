import { useApp } from "../../store/appStore";

export function SimulationBanner() {
  const simulated = useApp((s) => s.connectedAdapterId !== null && s.printerStatus?.isSimulation === true);
  if (!simulated) return null;
  return (
    <span
      className="simulation-banner"
      title="Connected to the printer simulator. No physical hardware is being driven."
    >
      SIMULATION
    </span>
  );
}
