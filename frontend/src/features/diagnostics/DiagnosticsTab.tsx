// The OPERATE Diagnostics tab: the support package, the live probe and the protocol lab. Nothing
// here sends a print, maintenance or motion byte.
import { LiveProbeCard } from "./LiveProbeCard";
import { ProtocolLab } from "./ProtocolLab";
import { SupportPackage } from "./SupportPackage";
import "./diagnostics.css";

export default function DiagnosticsTab() {
  return (
    <section className="biz diag" aria-label="Diagnostics">
      <header>
        <h2>Printer diagnostics</h2>
        <p className="muted">
          App, adapter and hardware facts for support. Customer artwork is never included in the support
          package.
        </p>
      </header>
      <SupportPackage />
      <LiveProbeCard />
      <ProtocolLab />
    </section>
  );
}
