// The laser's machine side: every command the Control tab sends, where its answer lands (the
// machine snapshot) and how a failure reads (a console line naming the action, and a notice). A
// connection and a job outlive the screen, so the machine is read again whenever the tab opens; what
// the screen started and is answered after it closed is dropped, as it was never shown.
import { normaliseMachineReply } from "../../api/commands";
import type { MachineSnapshot } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import type { Slice } from "../../store/slice";
import { done, failed, refused } from "../../store/slice";
import { garmentLabel, readFabric } from "./fabric";
import type { ConsoleKind } from "./grbl";
import { formatPlain, frameBoundsArg, simulatorTarget } from "./grbl";
import type { LaserSlice, LaserState } from "./state";
import { laserMachineId as machineId } from "./state";

const pollMs = 700;
const consoleLimit = 500;

const initialSnapshot: MachineSnapshot = {
  machineId,
  nickname: "ACMER S2",
  category: "LASER_ENGRAVE",
  connState: "DISCONNECTED",
  linkKind: "SIMULATOR",
  isSimulation: true,
};

export const initialLaserState = (): LaserState => ({
  laserSnapshot: initialSnapshot,
  laserPorts: [],
  laserScanning: false,
  laserTarget: simulatorTarget,
  laserBusy: false,
  laserConsole: [],
  laserPollFailure: null,
});

const busyText = "Another machine command is still in progress.";

export const laserSlice: Slice<LaserSlice> = ({ set, get, call, notify }) => {
  // Each opening of the Control tab; an answer for an earlier one is not shown.
  let screen = 0;
  let nextId = 1;

  const setSnapshot = (s: MachineSnapshot) => set({ laserSnapshot: normaliseMachineReply(s) });

  const log = (kind: ConsoleKind, ...texts: string[]) =>
    set((s) => ({
      laserConsole: [...s.laserConsole, ...texts.map((text) => ({ id: nextId++, kind, text }))].slice(
        -consoleLimit,
      ),
    }));

  /** A failure of `action`, for the screen opened `at`: raised as a notice, and logged in that
   *  screen's console with the action's name while it is still open. */
  const fail = (at: number, action: string, e: unknown) => {
    if (at === screen) log("NOTICE", `${action}: ${errorText(e)}`);
    notify("error", errorText(e));
    return failed(e);
  };

  // One machine command at a time; its answer is the machine's new snapshot.
  const run = async (
    action: string,
    sent: [ConsoleKind, string] | null,
    work: () => Promise<MachineSnapshot>,
  ) => {
    if (get().laserBusy) return refused(busyText);
    const at = screen;
    set({ laserBusy: true });
    if (sent) log(sent[0], sent[1]);
    try {
      const next = await work();
      if (at !== screen) return done;
      setSnapshot(next);
      return done;
    } catch (e) {
      return fail(at, action, e);
    } finally {
      if (at === screen) set({ laserBusy: false });
    }
  };

  // A command that does not wait for the one in flight.
  const now = async (action: string, sent: string, work: () => Promise<MachineSnapshot>) => {
    const at = screen;
    log("SENT", sent);
    try {
      const next = await work();
      if (at === screen) setSnapshot(next);
      return done;
    } catch (e) {
      return fail(at, action, e);
    }
  };

  const scanLaserPorts = async () => {
    const at = screen;
    set({ laserScanning: true });
    try {
      const ports = await call("list_serial_ports", {});
      if (at === screen) set({ laserPorts: ports });
      return done;
    } catch (e) {
      return fail(at, "Rescan ports", e);
    } finally {
      if (at === screen) set({ laserScanning: false });
    }
  };

  return {
    ...initialLaserState(),

    openLaserControl: () => {
      const at = ++screen;
      nextId = 1;
      set(initialLaserState());
      void scanLaserPorts();
      call("laser_jobs_recent", { limit: 1 }).then(
        (rows) => {
          const row = rows[0];
          if (!row || at !== screen) return;
          const garment = garmentLabel(row.onGarment, readFabric(row.garmentFabricJson));
          log(
            "NOTICE",
            `Last laser job (${row.startedAt}): ${garment ?? "bed job, no garment fabric recorded"}.`,
          );
        },
        () => undefined,
      );
      // The machine as the back end holds it: a laser that may still be firing must show its Pause,
      // Abort and STOP at once.
      call("machine_snapshot", { machineId }).then(
        (s) => {
          if (at !== screen) return;
          setSnapshot(s);
          if (s.connState === "CONNECTED" || s.connState === "CONNECTING")
            set({ laserTarget: s.portPath ? s.portPath : simulatorTarget });
        },
        () => undefined,
      );
      // Closed: nothing of this screen is kept for the next opening.
      return () => {
        if (at !== screen) return;
        screen += 1;
        set(initialLaserState());
      };
    },

    pollLaser: () => {
      let live = true;
      let timer: ReturnType<typeof setTimeout> | undefined;
      let failures = 0;
      const tick = async () => {
        try {
          const next = await call("machine_snapshot", { machineId });
          if (!live) return;
          failures = 0;
          set({ laserPollFailure: null });
          setSnapshot(next);
        } catch (e) {
          if (!live) return;
          failures += 1;
          set({ laserPollFailure: { count: failures, message: errorText(e) } });
        }
        if (live) timer = setTimeout(() => void tick(), pollMs);
      };
      timer = setTimeout(() => void tick(), pollMs);
      return () => {
        live = false;
        clearTimeout(timer);
        set({ laserPollFailure: null });
      };
    },

    logLaser: log,
    setLaserTarget: (target) => set({ laserTarget: target }),
    scanLaserPorts,

    connectLaser: async () => {
      const target = get().laserTarget;
      const sim = target === simulatorTarget;
      const outcome = await run(
        "Connect",
        ["NOTICE", sim ? "Connecting to the Virtual ACMER (simulator)…" : `Opening ${target}…`],
        () =>
          call("machine_connect", {
            machineId,
            portPath: sim ? null : target,
            baud: sim ? null : 115200,
          }),
      );
      if (outcome.kind === "done") log("NOTICE", sim ? "Connected to SIMULATOR." : `Connected on ${target}.`);
      return outcome;
    },
    disconnectLaser: async () => {
      const outcome = await run("Disconnect", null, () => call("machine_disconnect", { machineId }));
      if (outcome.kind === "done") log("NOTICE", "Disconnected.");
      return outcome;
    },
    queryLaser: () =>
      run("Query controller", ["SENT", "$I / $$ / ?"], () => call("machine_query_info", { machineId })),
    homeLaser: () => run("Home", ["SENT", "$H"], () => call("machine_home", { machineId })),
    jogLaser: (axis, delta, feedMmMin) => {
      const d = { dxMm: 0, dyMm: 0, dzMm: 0 };
      d[axis === "X" ? "dxMm" : axis === "Y" ? "dyMm" : "dzMm"] = delta;
      return run("Jog", ["SENT", `jog ${axis}${delta >= 0 ? "+" : ""}${delta} @${feedMmMin}`], () =>
        call("machine_jog", { machineId, ...d, feedMmMin }),
      );
    },
    frameLaser: (bounds, feedMmMin, laserPowerS) => {
      const c = formatPlain;
      return run(
        "Frame",
        [
          "SENT",
          `frame ${c(bounds.minX)},${c(bounds.minY)} → ${c(bounds.maxX)},${c(bounds.maxY)} S${laserPowerS}`,
        ],
        () => call("machine_frame", { machineId, boundsMm: frameBoundsArg(bounds), feedMmMin, laserPowerS }),
      );
    },
    startLaserJob: (gcode, lineCount, record) =>
      run("Start", ["NOTICE", `Starting job — ${lineCount} lines.`], () =>
        call("machine_run_job", { machineId, gcode, record }),
      ),
    resumeLaserJob: () =>
      run("Resume", ["SENT", "~ (resume)"], () => call("machine_resume_job", { machineId })),
    pauseLaserJob: () =>
      run("Pause", ["SENT", "! (feed hold)"], () => call("machine_pause_job", { machineId })),
    abortLaserJob: () => now("Abort", "! then 0x18 (abort)", () => call("machine_abort_job", { machineId })),
    stopLaser: () => now("Stop", "! (feed hold) + soft reset", () => call("machine_stop", { machineId })),

    readLaserMachine: async () => normaliseMachineReply(await call("machine_snapshot", { machineId })),
    stopLaserFromBar: async () => {
      try {
        return { kind: "done", snapshot: normaliseMachineReply(await call("machine_stop", { machineId })) };
      } catch (e) {
        return { kind: "failed", text: errorText(e) };
      }
    },

    sendLaserConsole: async (line, allowMotion) => {
      if (get().laserBusy) return refused(busyText);
      const at = screen;
      set({ laserBusy: true });
      log("SENT", line);
      try {
        const replies = await call("machine_send_console", { machineId, line, allowMotion });
        if (at !== screen) return done;
        if (replies.length) log("RECEIVED", ...replies);
        return done;
      } catch (e) {
        return fail(at, "Console", e);
      } finally {
        if (at === screen) set({ laserBusy: false });
      }
    },
  };
};
