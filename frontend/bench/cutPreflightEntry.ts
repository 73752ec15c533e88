// What the cut-check bench loads into the page: the check itself and the path reader it is measured
// against.
export { runPreflight, thresholdsById } from "../src/model/cutPreflight/preflight";
export { pathBounds, readPathData } from "../src/model/design/paths";
