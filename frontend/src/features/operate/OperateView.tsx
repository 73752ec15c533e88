// The OPERATE workspace: the production centre's tab strip over its screens.
import { useEffect, useState } from "react";
import { TabStrip } from "../../components/TabStrip";
import { CostingTab } from "../business";
import { OrdersPane } from "../business";
import { MaintenanceTab } from "../maintenance";
import { NotBuiltYet } from "../placeholder";
import { HistoryPane } from "../queue";
import { MachinesTab } from "./MachinesTab";
import { QueuePane } from "../queue";
import { DiagnosticsTab, InspectorTab } from "../diagnostics";
import type { OperateTab } from "../../store/operateTabs";
import { ProductionOverview } from "./ProductionOverview";
import { ReleaseChecklistTab } from "./ReleaseChecklistTab";
import { operateTabEvent, operateTabs, takePendingOperateTab } from "../../store/operateTabs";

function TabContent({ tab }: { tab: OperateTab }) {
  switch (tab) {
    case "OVERVIEW":
      return <ProductionOverview />;
    case "QUEUE":
      return <QueuePane />;
    case "HISTORY":
      return <HistoryPane />;
    case "ORDERS":
      return <OrdersPane />;
    case "MACHINES":
      return <MachinesTab />;
    case "MAINTENANCE":
      return <MaintenanceTab />;
    case "COSTING":
      return <CostingTab />;
    case "INSPECTOR":
      return <InspectorTab />;
    case "DIAGNOSTICS":
      return <DiagnosticsTab />;
    case "AUDIT":
      return <ReleaseChecklistTab />;
    default:
      return <NotBuiltYet title={`The ${operateTabs.find((t) => t.id === tab)?.label ?? tab} tab`} />;
  }
}

export default function OperateView() {
  const [tab, setTab] = useState<OperateTab>(takePendingOperateTab);
  useEffect(() => {
    const onRequest = (e: Event) => {
      setTab((e as CustomEvent<OperateTab>).detail);
      takePendingOperateTab();
    };
    window.addEventListener(operateTabEvent, onRequest);
    return () => window.removeEventListener(operateTabEvent, onRequest);
  }, []);
  return (
    <TabStrip
      label="Production center"
      idPrefix="operate"
      tabs={operateTabs}
      selected={tab}
      onSelect={setTab}
    >
      <TabContent tab={tab} />
    </TabStrip>
  );
}
