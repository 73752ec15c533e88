// What other features use of printing/: they import it from here, never from its files.
export { JobPrintDialog } from "./ChecklistDialog";
export { PresetsSection } from "./PresetsSection";
