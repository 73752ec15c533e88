// What other features use of maintenance/: they import it from here, never from its files.
export { default as MaintenanceTab } from "./MaintenanceTab";
export { NativePrintDialog } from "./NativePrintDialog";
export { hexByte, levelByteReading } from "./inkModel";
export { observationLabel, slotIdentity } from "./channelMapModel";
export { localTime } from "./maintenanceRules";
