// What other features use of placeholder/: they import it from here, never from its files.
export { NotBuiltYet, StartupReads } from "./NotBuiltYet";
