// Identifying a machine read-only, the owner's printer drafts and printer reports, as the discovery
// wizard shows them.
export { IdentifyButton } from "./Identify";
export { PrinterDrafts, SavedIdentifications, UsbMachines } from "./Lists";
