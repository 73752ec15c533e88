// What other features use of print/: they import it from here, never from its files.
export { GangSheetBuilder } from "./GangSheetBuilder";
export { TileSplitter } from "./TileSplitter";
export { useFilmTools } from "./filmTools";
