// Compiles the laser job in a worker. The newest request wins: a compile still running when the
// layers change is abandoned (its worker is ended and a fresh one started), and a result that
// arrives for anything but the latest request is dropped.
import type { CompiledView, FromWorker, LayerMessage, ToWorker } from "./compileProtocol";
import type { WorkArea } from "./gcodeWriter";
import type { LaserLayer } from "./jobCompiler";

type WorkerLike = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null;
};
export type CompileOutcome = { seq: number; job: CompiledView | null; error: string | null };

export class CompileClient {
  private worker: WorkerLike | null = null;
  private sent = new Set<number>();
  private keys = new WeakMap<object, number>();
  private nextKey = 1;
  private seq = 0;
  private inFlight = false;

  constructor(
    private readonly makeWorker: () => WorkerLike,
    private readonly onOutcome: (outcome: CompileOutcome) => void,
  ) {}

  /** The number of the latest request; a result is current only when it carries this number. */
  get latest() {
    return this.seq;
  }

  request(layers: readonly LaserLayer[], workAreaMm: WorkArea | null): number {
    const seq = ++this.seq;
    if (this.inFlight) this.restart();
    const worker = this.ensureWorker();
    const used = new Set<number>();
    const messages: LayerMessage[] = layers.map((l) => {
      if (l.source.kind !== "RASTER") return l;
      // Samples are sent once per picture; moving a layer only changes its origin.
      const { gray, widthPx, heightPx, originMm, sizeMm } = l.source;
      let key = this.keys.get(gray);
      if (key === undefined) {
        key = this.nextKey++;
        this.keys.set(gray, key);
      }
      used.add(key);
      if (!this.sent.has(key)) {
        this.post(worker, { type: "source", key, gray });
        this.sent.add(key);
      }
      return { ...l, source: { kind: "RASTER_REF", key, widthPx, heightPx, originMm, sizeMm } };
    });
    for (const key of [...this.sent])
      if (!used.has(key)) {
        this.post(worker, { type: "forget", key });
        this.sent.delete(key);
      }
    this.inFlight = true;
    this.post(worker, { type: "compile", seq, layers: messages, workAreaMm });
    return seq;
  }

  dispose() {
    this.worker?.terminate();
    this.worker = null;
    this.sent.clear();
  }

  private post(worker: WorkerLike, message: ToWorker) {
    worker.postMessage(message);
  }

  private restart() {
    this.dispose();
    this.inFlight = false;
  }

  private ensureWorker(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.makeWorker();
    worker.onmessage = (event) => {
      if (worker !== this.worker) return;
      const reply = event.data;
      if (reply.seq !== this.seq) return;
      this.inFlight = false;
      this.onOutcome(
        reply.type === "result"
          ? { seq: reply.seq, job: reply.job, error: null }
          : { seq: reply.seq, job: null, error: reply.message },
      );
    };
    this.worker = worker;
    return worker;
  }
}

export const makeCompileWorker = (): WorkerLike =>
  new Worker(new URL("./compile.worker.ts", import.meta.url), { type: "module" }) as WorkerLike;
