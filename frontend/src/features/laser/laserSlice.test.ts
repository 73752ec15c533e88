import { afterEach, describe, expect, it, vi } from "vitest";
import type { MachineSnapshot } from "../../api/records.gen";
import { createAppStore } from "../../store/appStore";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import { simulatorTarget } from "./grbl";

const machine = (fields: Partial<MachineSnapshot>): MachineSnapshot => ({
  machineId: "acmer-s2",
  nickname: "ACMER S2",
  category: "LASER_ENGRAVE",
  connState: "CONNECTED",
  linkKind: "SIMULATOR",
  isSimulation: true,
  ...fields,
});

/** A promise settled by hand, for an answer that arrives later. */
function later<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const open = (answers: Answers) => {
  const fake = backEnd({ list_serial_ports: [], laser_jobs_recent: [], ...answers });
  const store = createAppStore(fake.deps);
  return { store, fake, close: store.getState().openLaserControl() };
};
const settle = () => new Promise((r) => setTimeout(r, 0));
const lines = (store: ReturnType<typeof createAppStore>) => store.getState().laserConsole.map((e) => e.text);

afterEach(() => vi.useRealTimers());

describe("the laser slice", () => {
  it("reads the machine on opening and takes a connected machine's port as the target", async () => {
    const { store } = open({
      machine_snapshot: machine({ connState: "CONNECTED", portPath: "/dev/ttyUSB0", linkKind: "SERIAL" }),
    });
    await settle();
    expect(store.getState().laserTarget).toBe("/dev/ttyUSB0");
    expect(store.getState().laserSnapshot.portPath).toBe("/dev/ttyUSB0");
  });

  it("logs a failed command with its name, raises the back end's text, and frees the machine", async () => {
    const { store } = open({
      machine_snapshot: machine({}),
      machine_jog: () => {
        throw new Error("error:15 — travel exceeded");
      },
    });
    await settle();
    const outcome = await store.getState().jogLaser("X", 10, 1000);
    expect(outcome).toEqual({ kind: "failed", text: "error:15 — travel exceeded" });
    expect(lines(store)).toEqual(["jog X+10 @1000", "Jog: error:15 — travel exceeded"]);
    expect(store.getState().notices.at(-1)?.text).toBe("error:15 — travel exceeded");
    expect(store.getState().laserBusy).toBe(false);
  });

  it("runs one machine command at a time, but STOP does not wait", async () => {
    const home = later<MachineSnapshot>();
    const { store, fake } = open({
      machine_snapshot: machine({}),
      machine_home: () => home.promise,
      machine_jog: machine({}),
      machine_stop: machine({ status: { state: "Alarm", raw: "<Alarm>" } }),
    });
    await settle();
    const homing = store.getState().homeLaser();
    expect((await store.getState().jogLaser("Y", -1, 500)).kind).toBe("refused");
    expect(fake.calls).not.toContain("machine_jog");
    await store.getState().stopLaser();
    expect(store.getState().laserSnapshot.status?.state).toBe("ALARM");
    home.resolve(machine({}));
    expect(await homing).toEqual({ kind: "done" });
    expect(store.getState().laserBusy).toBe(false);
  });

  it("drops what a closed screen is answered, but still raises its failures", async () => {
    const connect = later<MachineSnapshot>();
    const { store, close } = open({ machine_snapshot: machine({}), machine_connect: () => connect.promise });
    await settle();
    const connecting = store.getState().connectLaser();
    close();
    connect.reject(new Error("Port busy"));
    expect((await connecting).kind).toBe("failed");
    expect(store.getState().laserConsole).toEqual([]);
    expect(store.getState().laserTarget).toBe(simulatorTarget);
    expect(store.getState().notices.at(-1)?.text).toBe("Port busy");
  });

  it("counts failed polls until one answers, and forgets them when the poll stops", async () => {
    vi.useFakeTimers();
    let fail = true;
    const { store } = open({
      machine_snapshot: () => {
        if (fail) throw new Error("timeout");
        return machine({});
      },
    });
    const stop = store.getState().pollLaser();
    for (let i = 0; i < 3; i++) await vi.advanceTimersByTimeAsync(700);
    expect(store.getState().laserPollFailure).toEqual({ count: 3, message: "timeout" });
    fail = false;
    await vi.advanceTimersByTimeAsync(700);
    expect(store.getState().laserPollFailure).toBeNull();
    fail = true;
    await vi.advanceTimersByTimeAsync(700);
    expect(store.getState().laserPollFailure?.count).toBe(1);
    stop();
    expect(store.getState().laserPollFailure).toBeNull();
  });

  it("answers the stop bar's STOP with the machine after it, or the failure's text and no notice", async () => {
    const { store } = open({
      machine_snapshot: machine({}),
      machine_stop: machine({ status: { state: "Alarm", raw: "<Alarm>" } }),
    });
    const stopped = await store.getState().stopLaserFromBar();
    expect(stopped.kind === "done" && stopped.snapshot.status?.state).toBe("ALARM");
    const refusing = open({
      machine_stop: () => {
        throw new Error("not connected");
      },
    }).store;
    const before = refusing.getState().notices.length;
    expect(await refusing.getState().stopLaserFromBar()).toEqual({ kind: "failed", text: "not connected" });
    expect(refusing.getState().notices.length).toBe(before);
  });
});
