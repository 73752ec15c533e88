// The Business workspace: the shop overview with today's figures, the orders and the costing.
import { useState } from "react";
import type { ReactNode } from "react";
import { CostingTab } from "./CostingTab";
import { OrdersPane } from "./OrdersPane";
import { TodayFiguresCard } from "./TodayFiguresCard";
import "./business.css";

const tabs = [
  { id: "OVERVIEW", label: "Overview" },
  { id: "ORDERS", label: "Orders" },
  { id: "COSTING", label: "Costing" },
] as const;
type TabId = (typeof tabs)[number]["id"];

export function BusinessView({ overview }: { overview?: ReactNode }) {
  const [tab, setTab] = useState<TabId>("OVERVIEW");
  return (
    <div className="biz-workspace">
      <div role="tablist" aria-label="Business" className="biz-tabs">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`biz-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls="biz-tabpanel"
            className="button button--ghost"
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="biz-tabpanel" aria-labelledby={`biz-tab-${tab}`}>
        {tab === "OVERVIEW" && (
          <div className="biz">
            <TodayFiguresCard />
            {overview}
          </div>
        )}
        {tab === "ORDERS" && <OrdersPane />}
        {tab === "COSTING" && <CostingTab />}
      </div>
    </div>
  );
}
