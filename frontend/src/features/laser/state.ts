// What the store knows of the laser's machine side: the snapshot of the machine as the back end holds
// it, the serial ports, the connection target, the one command in flight, the console log and the
// status poll's failures, and the actions that run every machine command of the Control tab.
import type { LaserJobRecord, MachineSnapshot, SerialDeviceInfo } from "../../api/records.gen";
import type { Outcome } from "../../store/slice";
import type { Bounds, ConsoleKind } from "./grbl";

export const laserMachineId = "acmer-s2";

export type ConsoleEntry = { id: number; kind: ConsoleKind; text: string };
export type PollFailure = { count: number; message: string };
export type Axis = "X" | "Y" | "Z";

export type LaserState = {
  laserSnapshot: MachineSnapshot;
  laserPorts: SerialDeviceInfo[];
  laserScanning: boolean;
  /** A serial port's path, or the simulator's target. */
  laserTarget: string;
  /** One machine command at a time from the Control tab; STOP and Abort do not wait for it. */
  laserBusy: boolean;
  laserConsole: ConsoleEntry[];
  laserPollFailure: PollFailure | null;
};

export type LaserActions = {
  /** The Control tab opened: its screen state starts afresh, and the ports, the last job and the
   *  machine are read. The answer closes it; answers that arrive afterwards are dropped. */
  openLaserControl(): () => void;
  /** Polls the machine, one request at a time, until the answer is called. */
  pollLaser(): () => void;
  logLaser(kind: ConsoleKind, ...texts: string[]): void;
  setLaserTarget(target: string): void;
  scanLaserPorts(): Promise<Outcome>;
  connectLaser(): Promise<Outcome>;
  disconnectLaser(): Promise<Outcome>;
  queryLaser(): Promise<Outcome>;
  homeLaser(): Promise<Outcome>;
  jogLaser(axis: Axis, deltaMm: number, feedMmMin: number): Promise<Outcome>;
  frameLaser(bounds: Bounds, feedMmMin: number, laserPowerS: number): Promise<Outcome>;
  startLaserJob(gcode: string[], lineCount: number, record: LaserJobRecord): Promise<Outcome>;
  pauseLaserJob(): Promise<Outcome>;
  resumeLaserJob(): Promise<Outcome>;
  abortLaserJob(): Promise<Outcome>;
  stopLaser(): Promise<Outcome>;
  /** The machine as the back end holds it now, for the stop bar's own poll; throws when it cannot
   *  be read, and the bar keeps its last reading. */
  readLaserMachine(): Promise<MachineSnapshot>;
  /** STOP from the stop bar over the other workspaces: the machine after it, or the failure's text. */
  stopLaserFromBar(): Promise<{ kind: "done"; snapshot: MachineSnapshot } | { kind: "failed"; text: string }>;
  /** Sends one console line; done once the controller answered, so the typed line can be cleared. */
  sendLaserConsole(line: string, allowMotion: boolean): Promise<Outcome>;
};

export type LaserSlice = LaserState & LaserActions;
