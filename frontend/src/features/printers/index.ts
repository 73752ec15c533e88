// What other features use of printers/: they import it from here, never from its files.
export type { PrintersSlice } from "./printersSlice";
