// The studio kit: the frame the DTG, DTF, UV and sublimation studios are built from. A studio takes
// the frame's parts from here and fills them with what is its own.
import "./studio.css";
export {
  CanvasEmpty,
  Deferred,
  FactList,
  MoreMenu,
  PreviewDimension,
  PrinterChip,
  StatusLine,
  Studio,
  StudioBody,
  StudioCanvas,
  StudioIcon,
  StudioInspector,
  StudioPanel,
  TabBarWhy,
  ToolButton,
  ToolRail,
  ViewSwitch,
} from "./StudioFrame";
export type { StudioIconName, StudioView } from "./StudioFrame";
export { CheckRows, Dashboard, DashboardCard, JobStateChip, Verdict } from "./Dashboard";
export type { CheckRow, CheckState, StudioFact } from "./Dashboard";
export { FormatLibrary, Library, LibraryEmptyState, LibraryMore, importArtworkFiles } from "./Library";
export {
  libraryKinds,
  libraryShownAtFirst,
  matchesKind,
  searchArtwork,
  searchLibrary,
  studioCardFacts,
} from "./library";
export type { LibraryKind } from "./library";
export { useAddToQueue } from "./useAddToQueue";
