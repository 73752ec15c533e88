import { describe, expect, it } from "vitest";
import type { PrinterEntry } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";

const settle = () => new Promise((r) => setTimeout(r, 0));
const gt3 = { name: "Brother GT-3", queue: null } as unknown as PrinterEntry;

describe("the discovery slice", () => {
  it.each([
    [
      "a queue set up",
      { add_gt3_queue: "Brother_GT-3" },
      ["info", 'Set up "Brother_GT-3" for this printer.'],
    ],
    [
      "a queue that could not be set up",
      {
        add_gt3_queue: () => {
          throw new Error("lpadmin: Forbidden");
        },
      },
      ["error", "lpadmin: Forbidden"],
    ],
  ] as const)("says what became of %s and scans the hardware again", async (_, answers, notice) => {
    const fake = backEnd({ ...answers, discover_hardware: { printers: [] } });
    const store = createAppStore(fake.deps);
    await store.getState().runPrinterAction("SET_UP", gt3);
    await settle();
    expect(store.getState().notices.map((n) => [n.kind, n.text])).toEqual([notice]);
    expect(fake.calls).toEqual(["add_gt3_queue", "discover_hardware"]);
    expect(store.getState().hardwareReport).toEqual({ printers: [] });
  });

  it("reads no status with a credential the printer was not given", async () => {
    const fake = backEnd({
      set_network_printer_credential: () => {
        throw new Error("Invalid input: the host is not on the local network");
      },
    });
    const store = createAppStore(fake.deps);
    const at = { family: "moonraker", host: "203.0.113.9", port: 7125 } as const;
    expect(await store.getState().readNetworkPrinterWith(at, { kind: "apiKey", key: "k" })).toEqual({
      kind: "failed",
      text: "Invalid input: the host is not on the local network",
    });
    expect(fake.calls).toEqual(["set_network_printer_credential"]);
    expect(fake.args[0]!.args).toEqual({ ...at, credential: { kind: "apiKey", key: "k" } });
    expect((await store.getState().forgetNetworkPrinterCredential(at)).kind).toBe("failed");
    expect(fake.args[1]!.args).toEqual({ ...at, credential: null });
    expect(store.getState().notices).toEqual([]);
  });
});
