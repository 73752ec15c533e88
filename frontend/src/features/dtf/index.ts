// What the UV and sublimation studios take from the DTF studio: its library search, its 2D/3D switch and its
// layout styles (the three studios share one layout).
import "./dtf.css";
export { searchArtwork, searchLibrary } from "./dtfModel";
export { PreviewDimension } from "./PreviewDimension";
