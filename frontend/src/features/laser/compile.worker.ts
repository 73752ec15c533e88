// The worker that compiles the laser job off the page's thread.
import { answer, transferOf } from "./compileProtocol";
import type { ToWorker } from "./compileProtocol";

const sources = new Map<number, ArrayLike<number>>();
self.onmessage = (event: MessageEvent<ToWorker>) => {
  const reply = answer(event.data, sources);
  if (reply) self.postMessage(reply, { transfer: transferOf(reply) });
};
