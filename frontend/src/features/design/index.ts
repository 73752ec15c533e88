// What other features and the frame use of design/: they import it from here, never from its files.
export { installDesignUpkeep, designMayClose, designClosingStep } from "./upkeep";
export {
  flattenDesignToPrint,
  designUseActionId,
  designUseEnabled,
  setDesignArtboardRefusal,
} from "./flattenToPrint";
export { DesignCanvas } from "./DesignCanvas";
export type { DesignCanvasProps } from "./DesignCanvas";
export { artworkIdsOf, renderFlatten } from "./flattenRender";
export { pageFonts } from "./pageFonts";
