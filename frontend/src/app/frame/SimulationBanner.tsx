import { useApp } from "../../store/appStore";

/**
 * The printer simulator's mark, in the top bar while it is the connected printer. The laser and 3D
 * workspaces drive machines of their own and label their simulators themselves, so it is not shown
 * there, where it would say nothing about the machine in use.
 */
export function SimulationBanner() {
  const simulated = useApp(
    (s) =>
      s.connectedAdapterId !== null &&
      s.printerStatus?.isSimulation === true &&
      s.area !== "LASER" &&
      s.area !== "THREE_D",
  );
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
