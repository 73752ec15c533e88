// What other features use of operate/: asking the production centre to show one of its tabs.
export { requestOperateTab } from "./operateTabs";
export type { OperateTab } from "./operateTabs";
export { lineup } from "./lineup";
