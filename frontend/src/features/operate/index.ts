// The machine line-up and its name lookup, for recording a machine against the catalogue.
export { lineup, pairProfile } from "./lineup";
export type { LineupEntry } from "./lineup";
// The line-up's levels in its own words and its search, for the device chooser.
export { searchLineup, supportInfo, verificationInfo } from "./lineup";
export type { SupportLevel, Verification, WorkspaceFamily } from "./lineup";
// The machine groups the shop has no machine in, for the shop overview.
export { NotSetUpList } from "./NotSetUpList";
// The shop's machine rows, tiles and today's jobs, for the home dashboard.
export { useShopMachines } from "./MachinesTab";
export { machineCards, machineTiles, summaryFigures, todaysChart, todaysJobs } from "./machineStatus";
export type { FullStatus, MachineCard, Tile, TodayJob } from "./machineStatus";
export type { Bucket, MachineRow } from "./machineRows";
export { modelPhotoKind } from "./lineup";
