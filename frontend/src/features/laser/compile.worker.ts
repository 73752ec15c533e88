// The worker that compiles the laser job off the page's thread.
import { answer } from "./compileProtocol";
import type { ToWorker } from "./compileProtocol";
import type { RasterSource } from "./raster";

const sources = new Map<number, RasterSource>();
self.onmessage = (event: MessageEvent<ToWorker>) => {
  const reply = answer(event.data, sources);
  if (reply) self.postMessage(reply);
};
