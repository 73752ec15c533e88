// What other features use of session/: they import it from here, never from its files.
export type { SessionSlice } from "./sessionSlice";
