// The OPERATE Inspector tab: read-only evidence about the shop's hardware. Nothing on this tab
// sends anything to a printer.
import { CompatibilityCard } from "./CompatibilityCard";
import { HardwareInspectorCard } from "./HardwareInspectorCard";
import { JobInspector } from "./JobInspector";
import { TransportLogCard } from "./TransportLogCard";
import { VendorPackageCard } from "./VendorPackageCard";
import "./diagnostics.css";

export default function InspectorTab() {
  return (
    <section className="biz diag" aria-label="Inspector">
      <header>
        <h2>Inspector</h2>
        <p className="muted">Evidence collection — read-only; nothing is ever sent to the printer.</p>
      </header>
      <HardwareInspectorCard />
      <VendorPackageCard />
      <JobInspector />
      <CompatibilityCard />
      <TransportLogCard />
    </section>
  );
}
