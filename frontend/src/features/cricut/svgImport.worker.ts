// The worker that reads an SVG file into layers, so a large file never stops the window answering.
import { readSvg } from "./svgImportRun";

self.onmessage = (event: MessageEvent<string>) => {
  self.postMessage(readSvg(event.data));
};
