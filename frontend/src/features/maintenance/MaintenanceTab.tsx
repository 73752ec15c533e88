// The OPERATE Maintenance tab: printer-reported ink evidence, the white-ink setup, the channel map,
// the queues' own maintenance commands, the shop's maintenance log and the registration target.
import { useEffect, useState } from "react";
import { appStore, useApp } from "../../store/appStore";
import { Metric } from "../business";
import { ChannelMapCard } from "./ChannelMapCard";
import { InkPanel } from "./InkPanel";
import { WhiteInkSetup } from "./WhiteInkSetup";
import { reportQueues } from "../../model/printQueues";
import { maintenanceEventTypes } from "./maintenanceRules";
import type { QueueListing } from "./state";
import { PrinterCommands } from "./PrinterCommands";
import { RegistrationTarget } from "./RegistrationTarget";
import { BeforeAfter, PhotoCell } from "./NozzlePhotos";
import { ShopLog } from "./ShopLog";
import "./maintenance.css";

export default function MaintenanceTab() {
  const profiles = useApp((s) => s.profiles);
  const events = useApp((s) => s.maintenanceEvents);
  const loaded = useApp((s) => s.maintenanceLoaded);
  const hardwareReport = useApp((s) => s.hardwareReport);
  const listPrintQueues = useApp((s) => s.listPrintQueues);
  const [listing, setListing] = useState<QueueListing>({ kind: "reading" });

  useEffect(() => {
    void appStore.getState().refreshMaintenance();
    let live = true;
    void listPrintQueues().then((l) => live && setListing(l));
    return () => {
      live = false;
    };
  }, [listPrintQueues]);

  // The queues of the last hardware report, and those this tab listed itself.
  const knownQueues = [
    ...new Set([
      ...(reportQueues(hardwareReport) ?? []).map((q) => q.name),
      ...(listing.kind === "read" ? listing.queues.map((q) => q.name) : []),
    ]),
  ];

  return (
    <section className="biz maint" aria-label="Maintenance">
      <header>
        <h2>Maintenance</h2>
        <p className="muted">
          Keep the production equipment healthy: what the printer reports, and what the shop records.
        </p>
      </header>
      <div className="biz-metrics">
        <Metric label="Machines" value={`${profiles.length}`} hint="Available maintenance profiles" />
        <Metric
          label="Log entries"
          value={loaded ? `${events.length}` : "Not known"}
          hint={loaded ? "Operator and app records" : "Log not loaded"}
        />
        <Metric
          label="Routines"
          value={`${maintenanceEventTypes.filter((t) => t.type !== "CUSTOM").length}`}
          hint="Maintenance event types"
        />
      </div>
      <InkPanel />
      <WhiteInkSetup knownQueues={knownQueues} />
      <ChannelMapCard />
      <PrinterCommands listing={listing} />
      <ShopLog photos={(e) => <PhotoCell event={e} />} comparison={<BeforeAfter />} />
      <RegistrationTarget />
    </section>
  );
}
