// What other features use of print/: they import it from here, never from its files.
import { lazy } from "react";
export { GangSheetBuilder } from "./GangSheetBuilder";
export { TileSplitter } from "./TileSplitter";
export { useFilmTools } from "./filmTools";
// The film and UV studios take the job output panel, the colour section and the draft's state from here.
export { JobOutputPanel } from "./JobOutputPanel";
export { ColorSection } from "./inspector/ColorSection";
export { draftIsStale } from "./draftRipSlice";
// The draft RIP's plane view, loaded on first use.
export const RipPlaneView = lazy(() => import("./RipPlaneView"));
