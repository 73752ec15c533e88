// The separation lab's full-size pass, off the page's thread: decodes the artwork, runs the
// separation over every pixel and encodes the transparent PNG, so a large artwork never stops the
// window answering.
import type { FullSizeReply, FullSizeRequest } from "./fullSize";
import { separateFullSize } from "./fullSize";

self.onmessage = async (event: MessageEvent<FullSizeRequest>) => {
  const reply: FullSizeReply = await separateFullSize(event.data);
  self.postMessage(reply, { transfer: reply.kind === "done" ? [reply.png] : [] });
};
