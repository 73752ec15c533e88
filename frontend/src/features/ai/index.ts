// What other features use of ai/: the shirt rescue card for the camera panel's slot.
export { RescueCard } from "./RescueCard";
