// What other features use of print/: they import it from here, never from its files.
export { GangSheetBuilder } from "./GangSheetBuilder";
export { TileSplitter } from "./TileSplitter";
export { useFilmTools } from "./filmTools";
// The film and UV studios are built from the print studio's parts.
export { JobOutputPanel } from "./JobOutputPanel";
export { ColorSection } from "./inspector/ColorSection";
export { draftIsStale } from "./draftRipSlice";
export {
  Dashboard,
  JobStateChip,
  LibraryEmptyState,
  LibraryMore,
  MoreMenu,
  ToolButton,
  Verdict,
} from "./studioSurface";
