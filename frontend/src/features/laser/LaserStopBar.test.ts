import { describe, expect, it } from "vitest";
import type { ConnState, JobProgress, MachineSnapshot } from "../../api/records.gen";
import { laserMayMove, stopBarText } from "./LaserStopBar";

const job = (state: JobProgress["state"]): JobProgress => ({
  state,
  ackedLines: 40,
  sentLines: 40,
  totalLines: 40,
});

const machine = (
  connState: ConnState,
  status: string | null,
  jobState: JobProgress["state"] | null,
): MachineSnapshot => ({
  machineId: "acmer-s2",
  nickname: "ACMER S2",
  category: "LASER_ENGRAVE",
  connState,
  linkKind: "SERIAL",
  isSimulation: false,
  status: status === null ? null : { state: status, raw: `<${status}>` },
  job: jobState === null ? null : job(jobState),
});

describe("the laser stop bar", () => {
  it.each([
    // The job's own states keep the bar, whatever the controller last said.
    ["CONNECTED", "IDLE", "RUNNING", true],
    ["CONNECTED", null, "PAUSED", true],
    // A job whose lines were all acknowledged, while its last moves still run or are held.
    ["CONNECTED", "RUN", "COMPLETED", true],
    ["CONNECTED", "HOLD", "COMPLETED", true],
    ["CONNECTED", "Run", "COMPLETED", true],
    ["CONNECTED", "RUN", "ERRORED", true],
    // No job at all: a jog or a homing cycle moves the head too.
    ["CONNECTED", "JOG", null, true],
    ["CONNECTED", "HOME", "ABORTED", true],
    // Standing still, or nothing the app connected.
    ["CONNECTED", "IDLE", "COMPLETED", false],
    ["CONNECTED", "ALARM", "COMPLETED", false],
    ["CONNECTED", "DOOR", null, false],
    ["CONNECTED", null, "COMPLETED", false],
    ["DISCONNECTED", "RUN", "COMPLETED", false],
    ["ERROR", "RUN", "RUNNING", false],
  ] as const)("%s, controller %s, job %s: shown %s", (conn, status, jobState, shown) => {
    expect(laserMayMove(machine(conn, status, jobState))).toBe(shown);
  });

  it("says why it stays once the job's lines are all acknowledged", () => {
    expect(stopBarText(machine("CONNECTED", "RUN", "RUNNING"))).toBe(
      "Laser job running on ACMER S2: 40 / 40 lines acknowledged",
    );
    expect(stopBarText(machine("CONNECTED", "RUN", "COMPLETED"))).toBe(
      "Laser job completed on ACMER S2: 40 / 40 lines acknowledged; the controller reports Run, so the machine may still be moving.",
    );
    expect(stopBarText(machine("CONNECTED", "JOG", null))).toBe(
      "ACMER S2: the controller reports Jog, so the machine may still be moving.",
    );
  });
});
