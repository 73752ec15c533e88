// What other features use of business/: they import it from here, never from its files.
import "./business.css";
export { BusinessView } from "./BusinessView";
export { CostingTab } from "./CostingTab";
export { OrdersPane } from "./OrdersPane";
export { inkEstimateTooltip, inkLines } from "./costing";
export type { InkLine } from "./costing";
export { localDayWindow, localOffsetMinutes } from "./dates";
export { Badge, KnownFigure, Metric } from "./parts";
export { ageText, displayValue, known, notKnown, originLabels } from "./knownValue";
export type { Origin, ProvenancedValue } from "./knownValue";
export { runPieces, todayFigures } from "./todayFigures";
export type { TodayFigures } from "./todayFigures";
export { costText, findSubstrate, groupByCategory, substratesForMode, surfaceLabels } from "./substrates";
export { useToday } from "./useToday";
