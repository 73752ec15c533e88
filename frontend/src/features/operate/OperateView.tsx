// The OPERATE workspace: the production centre's tab strip over its screens.
import { useEffect, useState } from "react";
import { CostingTab } from "../business/CostingTab";
import { OrdersPane } from "../business/OrdersPane";
import { TodayFiguresCard } from "../business/TodayFiguresCard";
import "../business/business.css";
import { NotBuiltYet } from "../placeholder/NotBuiltYet";
import { HistoryPane } from "../queue/HistoryPane";
import { QueuePane } from "../queue/QueuePane";
import type { OperateTab } from "./operateTabs";
import { operateTabEvent, operateTabs, takePendingOperateTab } from "./operateTabs";

function TabContent({ tab }: { tab: OperateTab }) {
  switch (tab) {
    case "OVERVIEW":
      return (
        <div className="biz">
          <TodayFiguresCard />
        </div>
      );
    case "QUEUE":
      return <QueuePane />;
    case "HISTORY":
      return <HistoryPane />;
    case "ORDERS":
      return <OrdersPane />;
    case "COSTING":
      return <CostingTab />;
    default:
      return <NotBuiltYet />;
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
    <div className="biz-workspace">
      <div role="tablist" aria-label="Production center" className="biz-tabs">
        {operateTabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`operate-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls="operate-tabpanel"
            className="button button--ghost"
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="operate-tabpanel" aria-labelledby={`operate-tab-${tab}`}>
        <TabContent tab={tab} />
      </div>
    </div>
  );
}
