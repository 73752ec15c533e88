import { describe, expect, it } from "vitest";
import { CompileClient } from "./compileClient";
import type { CompileOutcome } from "./compileClient";
import { answer, transferOf } from "./compileProtocol";
import type { FromWorker, ToWorker } from "./compileProtocol";
import type { LaserLayer } from "./jobCompiler";
import { sentLines } from "./programWriter";
import type { RasterSource } from "./raster";

// The worker's own message handler, run in this thread; replies wait until the test delivers them.
class HeldWorker {
  static made: HeldWorker[] = [];
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null = null;
  received: ToWorker[] = [];
  held: FromWorker[] = [];
  terminated = false;
  private sources = new Map<number, ArrayLike<number>>();
  constructor() {
    HeldWorker.made.push(this);
  }
  postMessage(message: ToWorker) {
    this.received.push(structuredClone(message));
    const reply = answer(structuredClone(message), this.sources);
    // Handed over as the worker hands it: the program's bytes move, they are not copied.
    if (reply) this.held.push(structuredClone(reply, { transfer: transferOf(reply) }));
  }
  terminate() {
    this.terminated = true;
  }
  deliver() {
    for (const reply of this.held.splice(0)) this.onmessage?.({ data: reply } as MessageEvent<FromWorker>);
  }
}

const raster: RasterSource = {
  kind: "RASTER",
  widthPx: 1,
  heightPx: 1,
  gray: Uint8Array.from([0]),
  originMm: { x: 1, y: 1 },
  sizeMm: { widthMm: 2, heightMm: 2 },
};
const layer = (power: number): LaserLayer => ({
  id: "laser-layer-1",
  name: "dot",
  visible: true,
  operation: "IMAGE",
  settings: {
    powerPercent: power,
    speedMmMin: 1000,
    passes: 1,
    lineIntervalMm: 1,
    scanAngleDeg: 0,
    overscanMm: 0,
    constantPower: false,
    airAssist: null,
  },
  source: raster,
  order: 0,
  artworkId: "a1",
});
const bed = { widthMm: 100, heightMm: 100 };

function setup() {
  HeldWorker.made = [];
  const outcomes: CompileOutcome[] = [];
  const client = new CompileClient(
    () => new HeldWorker(),
    (o) => outcomes.push(o),
  );
  return { client, outcomes };
}

describe("compiling in a worker", () => {
  it("sends a picture once and answers with the program to send", () => {
    const { client, outcomes } = setup();
    client.request([layer(10)], bed);
    HeldWorker.made[0]!.deliver();
    client.request([layer(20)], bed);
    HeldWorker.made[0]!.deliver();
    expect(HeldWorker.made).toHaveLength(1);
    expect(HeldWorker.made[0]!.received.map((m) => m.type)).toEqual(["source", "compile", "compile"]);
    expect(outcomes.map((o) => o.seq)).toEqual([1, 2]);
    const job = outcomes[1]!.job!;
    expect(job.blocking).toEqual([]);
    const sent = sentLines(job.sendBytes);
    expect(sent).toHaveLength(job.lineCount);
    expect(sent).toContain("G1 X3.000 F1000 S200");
    expect(job.preview[0]).toContain("—");
  });

  it("abandons a compile still running when the layers change, so the newest wins", () => {
    const { client, outcomes } = setup();
    client.request([layer(10)], bed);
    const seq = client.request([layer(30)], bed);
    const [first, second] = HeldWorker.made;
    expect(first!.terminated).toBe(true);
    first!.deliver();
    expect(outcomes).toEqual([]);
    // The fresh worker gets the picture again before the compile that needs it.
    expect(second!.received.map((m) => m.type)).toEqual(["source", "compile"]);
    second!.deliver();
    expect(
      outcomes.map((o) => [o.seq, o.job && sentLines(o.job.sendBytes).includes("G1 X3.000 F1000 S300")]),
    ).toEqual([[seq, true]]);
    expect(client.latest).toBe(seq);
  });

  it("sends a moved picture's samples only once", () => {
    const { client, outcomes } = setup();
    client.request([layer(10)], bed);
    HeldWorker.made[0]!.deliver();
    const moved = { ...layer(10), source: { ...raster, originMm: { x: 150, y: 1 } } };
    client.request([moved], bed);
    HeldWorker.made[0]!.deliver();
    expect(HeldWorker.made[0]!.received.map((m) => m.type)).toEqual(["source", "compile", "compile"]);
    expect(outcomes[1]!.job!.blocking[0]).toContain("across the right edge");
  });

  it("forgets a picture whose layer is gone and reports a compile failure as an error", () => {
    const { client, outcomes } = setup();
    client.request([layer(10)], bed);
    HeldWorker.made[0]!.deliver();
    client.request([], bed);
    HeldWorker.made[0]!.deliver();
    expect(HeldWorker.made[0]!.received.map((m) => m.type)).toEqual([
      "source",
      "compile",
      "forget",
      "compile",
    ]);
    expect(outcomes[1]!.job!.blocking[0]).toContain("The program is empty");

    const orphan = {
      ...layer(10),
      source: { ...raster, kind: "RASTER_REF", key: 99 },
    } as unknown as LaserLayer;
    const reply = answer({ type: "compile", seq: 7, layers: [orphan], workAreaMm: bed }, new Map());
    expect(reply).toEqual({
      type: "error",
      seq: 7,
      message: 'The picture of layer "dot" is not loaded; add the artwork again.',
    });
  });
});
