import { describe, expect, it } from "vitest";
import type { MaintenanceEvent, PrinterCommandList, RunPrinterCommandReply } from "../../api/records.gen";
import {
  commandRow,
  eventLabel,
  lastPerformed,
  noCommandsLines,
  queueCaution,
  resultBlock,
  spanText,
  spoolerVerdict,
} from "./maintenanceRules";

const now = Date.parse("2026-03-10T12:00:00Z");
const hoursAgo = (h: number) => new Date(now - h * 3_600_000).toISOString();
const event = (over: Partial<MaintenanceEvent>): MaintenanceEvent => ({
  id: "e",
  eventType: "NOZZLE_CHECK",
  notes: "",
  occurredAt: hoursAgo(1),
  photos: [],
  ...over,
});

describe("last performed", () => {
  it.each([
    [
      "a nozzle check 8 days old",
      "NOZZLE_CHECK",
      8 * 24,
      "Last record 8 d ago (suggested every 7 d) — software reminder, not reported by the printer.",
    ],
    ["a nozzle check 3 hours old", "NOZZLE_CHECK", 3, null],
    [
      "an agitation 30 hours old",
      "WHITE_INK_AGITATE",
      30,
      "Last record 1 d ago (suggested every 1 d) — software reminder, not reported by the printer.",
    ],
    ["an agitation 23 hours old", "WHITE_INK_AGITATE", 23, null],
    ["a head cleaning a year old", "HEAD_CLEAN", 365 * 24, null],
  ])("%s", (_, type, hours, reminder) => {
    const [row] = lastPerformed([event({ eventType: type, occurredAt: hoursAgo(hours) })], type, now);
    expect(row?.reminder).toBe(reminder);
  });

  it("keeps the newest per machine, machines by name and the unrecorded one last", () => {
    const rows = lastPerformed(
      [
        event({ id: "old", printerId: "Zeta", occurredAt: hoursAgo(50) }),
        event({ id: "new", printerId: "Zeta", occurredAt: hoursAgo(5) }),
        event({ id: "none", printerId: null }),
        event({ id: "a", printerId: "Alpha" }),
        event({ id: "other", eventType: "BED_CLEAN", printerId: "Beta" }),
      ],
      "NOZZLE_CHECK",
      now,
    );
    expect(rows.map((r) => [r.machine, r.event.id])).toEqual([
      ["Alpha", "a"],
      ["Zeta", "new"],
      [null, "none"],
    ]);
    expect(lastPerformed([], "NOZZLE_CHECK", now)).toEqual([]);
  });

  it("marks entries the app wrote for a command it issued", () => {
    const [row] = lastPerformed(
      [event({ eventType: "HEAD_CLEAN", notes: "  ISSUED BY THIS APP (not hand-entered): Clean on Shop" })],
      "HEAD_CLEAN",
      now,
    );
    expect(row?.issuedByApp).toBe(true);
  });

  it.each([
    [30 * 60_000, "1 h"],
    [5.5 * 3_600_000, "5 h"],
    [24 * 3_600_000, "1 d"],
    [8.9 * 24 * 3_600_000, "8 d"],
  ])("a span of %d ms reads %s", (ms, text) => expect(spanText(ms)).toBe(text));

  it("labels known types and shows unknown ones raw", () => {
    expect(eventLabel("WASTE_INK")).toBe("Waste ink emptied");
    expect(eventLabel("LUBRICATE")).toBe("LUBRICATE");
  });
});

describe("printer maintenance commands", () => {
  it.each([
    [
      "Clean",
      "Clean print heads",
      "Spend ink — run it?",
      "A cleaning cycle spends ink, cannot be undone, and takes the machine offline while it runs.",
    ],
    [
      "PrintSelfTestPage",
      "Print self-test page",
      "Prints and MOVES THE BED — run it?",
      "EXPECT THE BED TO MOVE.",
    ],
    [
      "ReportLevels",
      "Report ink/marker levels",
      "Ask the queue for levels?",
      "The figures go to the operating system's print queue status, not to this app.",
    ],
    [
      "AutoConfigure",
      "AutoConfigure",
      "Run AutoConfigure? Effect unknown to this app",
      "This app has no description for “AutoConfigure”.",
    ],
  ])("%s", (command, label, confirm, caution) => {
    const row = commandRow("Shop", command);
    expect(row.label).toBe(label);
    expect(row.confirmLabel).toBe(confirm);
    expect(row.cautionLine).toContain(caution);
    expect(row.cautionLine.startsWith(`This sends “${command}” to queue “Shop” now. `)).toBe(true);
    expect(
      row.cautionLine.endsWith("this app will not be able to tell you what the printer did with it."),
    ).toBe(true);
  });

  it("an inherited property name is an unknown command", () => {
    expect(commandRow("Shop", "constructor").label).toBe("constructor");
  });

  it.each([
    ["idle", null],
    ["printing", null],
    ["stopped", "This queue is STOPPED."],
    ["disabled", "This queue is STOPPED."],
    [null, "The state of this queue could not be read"],
    ["paused-ish", "This queue reports state “paused-ish”"],
  ])("queue state %s", (state, caution) => {
    const text = queueCaution(state);
    if (caution === null) expect(text).toBeNull();
    else expect(text).toContain(caution);
  });

  const list = (over: Partial<PrinterCommandList>): PrinterCommandList => ({
    queue: "Shop",
    ppdPath: "/etc/cups/ppd/Shop.ppd",
    commands: [],
    declaresCommandsLine: true,
    vendorUtilities: [],
    mechanism: "lp -o raw",
    ...over,
  });

  it("a queue that declares nothing names its machine and its vendor tools", () => {
    expect(
      noCommandsLines(
        list({
          declaresCommandsLine: false,
          manufacturer: " Epson ",
          vendorUtilities: [
            { name: "Utility", path: "/opt/epson/util", source: "", exists: false },
            { name: "Panel", path: "/usr/bin/panel", source: "", exists: true },
          ],
        }),
      ),
    ).toEqual([
      "Queue “Shop” (Epson) declares NO CUPS maintenance commands — /etc/cups/ppd/Shop.ppd has no *cupsCommands line. This app offers only what a queue's PPD declares, so it offers nothing here.",
      "Maintenance for the Epson lives on the machine's own control panel.",
      "Its PPD names Utility at /opt/epson/util, but that is not present on this computer.",
      "Its vendor's own tool on this computer is Panel (/usr/bin/panel).",
    ]);
    expect(noCommandsLines(list({}))[1]).toBe("Maintenance for this machine lives on its own control panel.");
    expect(noCommandsLines(list({}))[0]).toContain("has a *cupsCommands line that lists nothing");
  });

  it.each([
    [{ success: true, jobId: "Shop-4" }, "accepted it as job Shop-4"],
    [{ success: true, jobId: null }, "accepted it but reported no job id"],
    [{ success: false, exitCode: null }, "refused it (the spooler was killed by a signal)"],
    [{ success: false, exitCode: 1 }, "refused it (exit 1)"],
  ])("spooler verdict %o", (sub, verdict) => {
    expect(spoolerVerdict({ argv: [], stdout: "", stderr: "", ...sub })).toBe(verdict);
  });

  const reply = (over: Partial<RunPrinterCommandReply>): RunPrinterCommandReply => ({
    queue: "Shop",
    command: "Clean",
    ppdPath: "/p.ppd",
    commandFilePath: "/tmp/cmd",
    commandFileContents: "#CUPS-COMMAND\nClean\n",
    mechanism: "lp",
    submission: {
      argv: ["lp", "-d", "Shop"],
      jobId: "Shop-1",
      stdout: "request id is Shop-1\n\n",
      stderr: " warn \n",
      success: true,
    },
    maintenanceEvent: {
      id: "m",
      eventType: "HEAD_CLEAN",
      notes: "ISSUED BY THIS APP",
      occurredAt: "",
      photos: [],
    },
    ...over,
  });

  it("an accepted Clean says what is and is not known, and asks for a nozzle check", () => {
    const r = resultBlock(reply({}));
    expect(r.headline).toBe("Handed “Clean” to queue “Shop”. CUPS accepted it as job Shop-1.");
    expect(r.cleanAdvice).toContain("Run a nozzle check on the machine itself");
    expect(r.spoolerLines).toEqual(["request id is Shop-1", "warn"]);
    expect(r.facts).toEqual([
      "Ran: lp -d Shop",
      'Sent: "#CUPS-COMMAND\\nClean\\n" (/tmp/cmd)',
      "Declared by: /p.ppd",
    ]);
    expect(r.logNote).toBe("Recorded in the shop maintenance log: ISSUED BY THIS APP");
  });

  it("a refused command reached nothing, and a failed log entry says to record it by hand", () => {
    const r = resultBlock(
      reply({
        submission: { argv: [], stdout: "", stderr: "", success: false, exitCode: 2 },
        maintenanceEvent: null,
        maintenanceLogError: "disk full",
      }),
    );
    expect(r.headline).toBe("“Clean” was NOT handed to queue “Shop”. CUPS refused it (exit 2).");
    expect(r.known).toBe(
      "What is known: this app wrote the command file and CUPS refused it (exit 2). Nothing reached the printer.",
    );
    expect(r.cleanAdvice).toBeNull();
    expect(r.logNote).toBe(
      "NOT recorded in the shop maintenance log: disk full. The command was already handed over — record it by hand.",
    );
    expect(resultBlock(reply({ maintenanceEvent: null })).logNote).toBe(
      "NOT recorded in the shop maintenance log. The command was already handed over — record it by hand.",
    );
  });
});
