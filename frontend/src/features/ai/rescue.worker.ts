// Runs the rescue's picture work off the page's thread, so the window keeps answering (and a
// quit keeps asking about unsaved work) while a capture is analysed or a composite is searched.
import { runJob, type Job } from "./rescueJobs";

self.onmessage = (e: MessageEvent<{ id: number; job: Job }>) => {
  let reply;
  try {
    reply = runJob(e.data.job);
  } catch (err) {
    reply = { ok: false, message: err instanceof Error ? err.message : String(err) };
  }
  (self as unknown as Worker).postMessage({ id: e.data.id, reply });
};
