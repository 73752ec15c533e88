// The printer card's link to a Marlin printer: a read-only status link or a control link (the
// Virtual Super Racer, or a real printer as a supervised test), polled once a second while
// connected. A pending confirmation belongs to the link session it was asked on and is dropped as
// soon as that session is lost, disconnected or replaced, so it can never run on another printer.
import { createStore } from "zustand/vanilla";
import type { StoreApi } from "zustand/vanilla";
import type {
  ControlAction,
  ControlSnapshot,
  Printer3dLinkSnapshot,
  SerialDeviceInfo,
} from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Call } from "../../store/slice";
import type { Confirmation, StreamFit } from "./supervised";
import {
  jobRunning,
  resumeConfirmation,
  sdConfirmation,
  streamConfirmation,
  virtualSuperRacer,
} from "./supervised";

export type LinkTarget = "sim" | "real";

export type PendingConfirmation = Confirmation & { action: ControlAction; session: number };

export type LinkState = {
  status: Printer3dLinkSnapshot | null;
  control: ControlSnapshot | null;
  target: LinkTarget;
  ports: SerialDeviceInfo[] | null;
  port: string | null;
  supervised: boolean;
  busy: string | null;
  error: string | null;
  /** The error of the last stop request this page sent, shown with the stop text. */
  stopError: string | null;
  pending: PendingConfirmation | null;
  chosenSdFile: string | null;
  /** Counts link sessions: each connect and each loss or disconnect starts a new one. */
  session: number;
};

export type LinkActions = {
  refresh(): Promise<void>;
  poll(): Promise<void>;
  setTarget(target: LinkTarget): void;
  setPort(port: string | null): void;
  setSupervised(on: boolean): void;
  findPorts(): Promise<void>;
  connect(): Promise<void>;
  disconnect(): Promise<void>;
  stop(): Promise<void>;
  act(action: ControlAction, busy: string): Promise<void>;
  chooseSdFile(name: string): void;
  askSd(): void;
  askResume(): void;
  /** Asks to stream the file; `fit` is the last check of it against the chosen printer. */
  askStream(path: string, fit: StreamFit): Promise<void>;
  confirm(): Promise<void>;
  cancel(): void;
};

export type LinkStore = StoreApi<LinkState & LinkActions>;

const connected = (s: Printer3dLinkSnapshot | null | undefined) => s?.state === "CONNECTED";
const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;
/** What identifies the printer behind a control snapshot. */
const identity = (c: ControlSnapshot | null) => (c ? `${c.mode} ${c.status.portPath ?? ""}` : "");

export function createLinkStore(call: Call): LinkStore {
  return createStore<LinkState & LinkActions>()((set, get) => {
    /** Takes a control snapshot, ending the session (and its confirmation) when the link changed. */
    const takeControl = (control: ControlSnapshot | null) => {
      const before = get().control;
      const changed =
        !control ||
        !connected(control.status) ||
        (before !== null && connected(before.status) && identity(before) !== identity(control));
      if (changed && get().pending) set({ pending: null });
      if (before && connected(before.status) && changed) set({ session: get().session + 1 });
      set({ control, status: control ? control.status : get().status });
    };

    const run = async (busy: string, work: () => Promise<void>) => {
      if (get().busy) return;
      set({ busy, error: null });
      try {
        await work();
      } catch (error) {
        set({ error: errorText(error) });
      } finally {
        set({ busy: null });
      }
    };

    return {
      status: null,
      control: null,
      target: "sim",
      ports: null,
      port: null,
      supervised: false,
      busy: null,
      error: null,
      stopError: null,
      pending: null,
      chosenSdFile: null,
      session: 0,

      async refresh() {
        const [status, control] = await Promise.all([
          call("printer3d_snapshot", {}).catch(() => null),
          call("printer3d_control_snapshot", {}).catch(() => null),
        ]);
        takeControl(control);
        if (!control) set({ status });
      },

      async poll() {
        const { control, status } = get();
        try {
          if (control && connected(control.status)) takeControl(await call("printer3d_control_snapshot", {}));
          else if (status && connected(status)) set({ status: await call("printer3d_snapshot", {}) });
        } catch (error) {
          set({ error: errorText(error) });
        }
      },

      setTarget(target) {
        set({ target, supervised: false });
      },
      setPort(port) {
        set({ port, supervised: false });
      },
      setSupervised(on) {
        set({ supervised: on });
      },

      async findPorts() {
        await run("Looking for ports…", async () => {
          const all = await call("list_serial_ports", {});
          const ports = all.filter((p) => p.isLikelyController);
          const port = ports.some((p) => p.path === get().port) ? get().port : (ports[0]?.path ?? null);
          set({ ports, port, supervised: false });
        });
      },

      async connect() {
        const { target, port, supervised } = get();
        await run("Connecting…", async () => {
          set({ pending: null, stopError: null, session: get().session + 1 });
          if (target === "sim") {
            const control = await call("printer3d_control_connect", {
              target: virtualSuperRacer,
              supervised: false,
            });
            set({ control, status: control.status, chosenSdFile: null });
          } else if (port && supervised) {
            const control = await call("printer3d_control_connect", { target: port, supervised: true });
            set({ control, status: control.status, chosenSdFile: null });
          } else if (port) {
            const status = await call("printer3d_connect", { path: port });
            set({ control: null, status });
          } else {
            throw new Error("Choose a printer port first.");
          }
        });
      },

      async disconnect() {
        const { control } = get();
        await run("Disconnecting…", async () => {
          if (control) {
            await call("printer3d_control_disconnect", { force: false });
            set({ control: null, status: null });
          } else {
            await call("printer3d_disconnect", {});
            set({ status: null });
          }
          set({ pending: null, supervised: false, session: get().session + 1, chosenSdFile: null });
        });
      },

      async stop() {
        // Always available while connected: never waits for another busy action.
        set({ pending: null });
        try {
          takeControl(await call("printer3d_control_act", { action: { kind: "stop" } }));
          set({ stopError: null });
        } catch (error) {
          const text = errorText(error);
          set({ error: text, stopError: text });
        }
      },

      async act(action, busy) {
        await run(busy, async () => {
          takeControl(await call("printer3d_control_act", { action }));
        });
      },

      chooseSdFile(name) {
        set({ chosenSdFile: name });
      },

      askSd() {
        const { control, chosenSdFile, session } = get();
        const file = chosenSdFile ?? control?.sdFiles?.[0]?.name;
        if (!control || !file) return;
        const c = sdConfirmation(file, control.mode === "SIMULATION");
        set({ pending: { ...c, action: { kind: "startSd", file, confirmed: true }, session } });
      },

      askResume() {
        const { control, session } = get();
        if (!control?.job) return;
        const c = resumeConfirmation(control.job.name, control.mode === "SIMULATION");
        set({ pending: { ...c, action: { kind: "resume", confirmed: true }, session } });
      },

      async askStream(path, fit) {
        const asked = get().session;
        await run("Reading heater targets…", async () => {
          const plan = await call("printer3d_heat_plan", { path });
          const { control, session } = get();
          if (!control || session !== asked || !connected(control.status)) return;
          const c = streamConfirmation(
            plan.fileName || fileName(path),
            plan,
            control.mode === "SIMULATION",
            fit,
          );
          set({ pending: { ...c, action: { kind: "startStream", path, confirmed: true }, session } });
        });
      },

      async confirm() {
        const { pending, session, control } = get();
        if (!pending) return;
        set({ pending: null });
        // Only on the session it was asked on, and only while that link stands.
        if (pending.session !== session || !control || !connected(control.status) || control.emergencyStopped)
          return;
        await get().act(pending.action, "Starting…");
      },

      cancel() {
        set({ pending: null });
      },
    };
  });
}

export const jobIsRunning = (c: ControlSnapshot | null): boolean =>
  !!c?.job && jobRunning(c.job.state) && connected(c.status) && !c.emergencyStopped;
