// The Business workspace: the shop overview with today's figures, the orders and the costing.
import { useState } from "react";
import { TabStrip } from "../../components/TabStrip";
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
    <TabStrip label="Business" idPrefix="biz" tabs={tabs} selected={tab} onSelect={setTab}>
      {tab === "OVERVIEW" && (
        <div className="biz">
          <TodayFiguresCard />
          {overview}
        </div>
      )}
      {tab === "ORDERS" && <OrdersPane />}
      {tab === "COSTING" && <CostingTab />}
    </TabStrip>
  );
}
