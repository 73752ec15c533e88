// What other features use of artwork/: they import it from here, never from its files.
export { activePlatenOf, selectedArtworkOf } from "./state";
