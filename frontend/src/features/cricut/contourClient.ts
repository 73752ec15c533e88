// Traces in a worker; the newest request wins. A trace still running when the fields change is
// abandoned (its worker ended, a fresh one given the picture again), and an answer for anything but
// the latest request is dropped.
import type { ContourOptions, Trace } from "../../model/contourTrace";

export type ContourSource = { type: "source"; alpha: Uint8Array; width: number; height: number; dpi: number };
export type ContourMessage = ContourSource | { type: "trace"; seq: number; options: ContourOptions };
export type ContourAnswer = { seq: number; trace: Trace };

type WorkerLike = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((event: MessageEvent<ContourAnswer>) => void) | null;
};

export const makeContourWorker = (): WorkerLike =>
  new Worker(new URL("./contour.worker.ts", import.meta.url), { type: "module" }) as WorkerLike;

export class ContourClient {
  private worker: WorkerLike | null = null;
  private seq = 0;
  private running = false;

  constructor(
    private readonly source: Omit<ContourSource, "type">,
    private readonly onTrace: (trace: Trace) => void,
    private readonly makeWorker: () => WorkerLike = makeContourWorker,
  ) {}

  request(options: ContourOptions) {
    const seq = ++this.seq;
    if (this.running) this.dispose();
    const worker = this.ensureWorker();
    this.running = true;
    worker.postMessage({ type: "trace", seq, options } satisfies ContourMessage);
  }

  dispose() {
    this.worker?.terminate();
    this.worker = null;
    this.running = false;
  }

  private ensureWorker(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.makeWorker();
    worker.onmessage = (event) => {
      if (event.data.seq !== this.seq) return;
      this.running = false;
      this.onTrace(event.data.trace);
    };
    worker.postMessage({ type: "source", ...this.source } satisfies ContourMessage);
    this.worker = worker;
    return worker;
  }
}
