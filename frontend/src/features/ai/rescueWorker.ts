// The page's side of the rescue worker: one job at a time in order, each answered by its id.
// Where no worker can start, the job runs on the page instead, with the same result.
import { runJob, type Job, type JobReply } from "./rescueJobs";

let worker: Worker | null = null;
let next = 0;
const waiting = new Map<number, (r: JobReply) => void>();

function start(): Worker | null {
  if (worker || typeof Worker === "undefined") return worker;
  try {
    worker = new Worker(new URL("./rescue.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (e: MessageEvent<{ id: number; reply: JobReply }>) => {
      waiting.get(e.data.id)?.(e.data.reply);
      waiting.delete(e.data.id);
    };
    worker.onerror = () => {
      const failed = [...waiting.values()];
      waiting.clear();
      worker?.terminate();
      worker = null;
      for (const f of failed) f({ ok: false, message: "The picture work stopped unexpectedly." });
    };
  } catch {
    worker = null;
  }
  return worker;
}

export function work(job: Job): Promise<JobReply> {
  const w = start();
  if (!w) return Promise.resolve(runJob(job));
  const id = ++next;
  return new Promise((done) => {
    waiting.set(id, done);
    w.postMessage({ id, job });
  });
}
