// What other features use of diagnostics/: they import it from here, never from its files.
export { default as DiagnosticsTab } from "./DiagnosticsTab";
export { default as InspectorTab } from "./InspectorTab";
