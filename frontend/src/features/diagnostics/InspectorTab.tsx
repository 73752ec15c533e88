// The OPERATE Inspector tab: read-only evidence about the shop's hardware. Nothing on this tab
// sends anything to a printer.
import { CompatibilityCard } from "./CompatibilityCard";
import { HardwareInspectorCard } from "./HardwareInspectorCard";
import { JobInspector } from "./JobInspector";
import { TransportLogCard } from "./TransportLogCard";
import "./diagnostics.css";

export default function InspectorTab() {
  return (
    <section className="biz diag" aria-label="Inspector">
      <header>
        <h2>Inspector</h2>
        <p className="muted">Read-only inspection: nothing is ever sent to the printer.</p>
        <p className="muted">The Vendor Package Inspector is not built yet in this build.</p>
      </header>
      <HardwareInspectorCard />
      <JobInspector />
      <CompatibilityCard />
      <TransportLogCard />
    </section>
  );
}
