// What other features use of routing/: they import it from here, never from its files.
export { DeliveriesLedger } from "./DeliveriesLedger";
export { HandoffDialog } from "./HandoffDialog";
export { RouteCell, useJobRoute } from "./RouteCell";
export { RoutingRulesEditor } from "./RoutingRulesEditor";
export type { Destination } from "./routing";
