// Where the page loads a data-folder file from: the shell's asset route, chosen per bridge.
export { assetUrl } from "../../../store/platform";
