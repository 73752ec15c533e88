import { describe, expect, it } from "vitest";
import { defaultContourOptions, traceContour } from "../../model/contourTrace";
import type { Trace } from "../../model/contourTrace";
import type { ContourAnswer, ContourMessage } from "./contourClient";
import { ContourClient } from "./contourClient";

/** A worker that answers only when the test lets it, running the real trace on what it was sent. */
function fakeWorkers() {
  const made: { sent: ContourMessage[]; terminated: boolean; answer: () => void }[] = [];
  const make = () => {
    const w = {
      sent: [] as ContourMessage[],
      terminated: false,
      onmessage: null as ((e: MessageEvent<ContourAnswer>) => void) | null,
      postMessage(m: ContourMessage) {
        w.sent.push(m);
      },
      terminate() {
        w.terminated = true;
      },
      answer() {
        const source = w.sent.find((m) => m.type === "source");
        const last = w.sent.at(-1);
        if (!source || source.type !== "source" || !last || last.type !== "trace")
          throw new Error("nothing asked");
        const trace = traceContour(source.alpha, source.width, source.height, source.dpi, last.options);
        w.onmessage?.({ data: { seq: last.seq, trace } } as MessageEvent<ContourAnswer>);
      },
    };
    made.push(w);
    return w;
  };
  return { made, make };
}

describe("tracing in a worker", () => {
  it("a change while a trace runs abandons it for a fresh worker given the picture again", () => {
    const alpha = new Uint8Array(100).fill(255);
    const { made, make } = fakeWorkers();
    const got: Trace[] = [];
    const client = new ContourClient({ alpha, width: 10, height: 10, dpi: 25.4 }, (t) => got.push(t), make);
    client.request({ ...defaultContourOptions, offsetMm: 0 });
    client.request({ ...defaultContourOptions, offsetMm: 1 });
    expect(made.map((w) => w.terminated)).toEqual([true, false]);
    expect(made[1]?.sent.map((m) => m.type)).toEqual(["source", "trace"]);
    made[1]?.answer();
    expect(got).toHaveLength(1);
    expect(got[0]?.ok && got[0].result.touchesEdge).toBe(true);
    // A finished trace leaves the worker for the next request.
    client.request(defaultContourOptions);
    expect(made).toHaveLength(2);
    client.dispose();
    expect(made[1]?.terminated).toBe(true);
  });
});
