import { describe, expect, it } from "vitest";
import { orderedWrites } from "./writeOrder";

/** A send whose reply the test releases by hand; it records when it was sent. */
function controlledSend(log: string[], name: string, fail = false) {
  let release!: () => void;
  const replied = new Promise<void>((resolve) => (release = resolve));
  const send = async () => {
    log.push(`sent ${name}`);
    await replied;
    if (fail) throw new Error(`${name} refused`);
    return name;
  };
  return { send, release };
}

describe("orderedWrites", () => {
  it("sends a key's second write only after the first has its reply, even a refusal", async () => {
    const write = orderedWrites();
    const log: string[] = [];
    const first = controlledSend(log, "first", true);
    const second = controlledSend(log, "second");
    const a = write("routing", first.send);
    const b = write("routing", second.send);
    await Promise.resolve();
    expect(log).toEqual(["sent first"]);
    first.release();
    await expect(a).rejects.toThrow("first refused");
    second.release();
    await expect(b).resolves.toBe("second");
    expect(log).toEqual(["sent first", "sent second"]);
  });

  it("does not hold a write behind another key's", async () => {
    const write = orderedWrites();
    const log: string[] = [];
    const slow = controlledSend(log, "routing");
    const other = controlledSend(log, "panel");
    void write("routing", slow.send);
    const b = write("panel", other.send);
    await Promise.resolve();
    expect(log).toEqual(["sent routing", "sent panel"]);
    other.release();
    await expect(b).resolves.toBe("panel");
    slow.release();
  });
});
