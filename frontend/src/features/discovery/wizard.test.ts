import { describe, expect, it } from "vitest";
import type { PrinterEntry } from "../../api/records.gen";
import { printerActions, printerStatusLine, printersInOrder, queueConnection, scanFailures } from "./wizard";

const printer = (name: string, connection: string, over: Partial<PrinterEntry> = {}): PrinterEntry => ({
  name,
  connection,
  needsModel: false,
  canAddQueue: false,
  ...over,
});

describe("a scan that failed", () => {
  it("is told from the report's notes, in their order, and nothing else is", () => {
    const notes = [
      "Operator note: the GT-3 is on loan.",
      "USB scan unavailable: sysfs root /sys/bus/usb/devices cannot be read",
      "CUPS scan unavailable: lpstat -e failed: Scheduler is not running",
      "USB printer list unavailable: lpinfo exited with 1: lpinfo: Bad file descriptor",
    ];
    expect(scanFailures({ notes })).toEqual(notes.slice(1));
    expect(scanFailures({ notes: ["No Epson-family USB device was seen."] })).toEqual([]);
  });
});

describe("the printer list", () => {
  it("runs plugged in, unknown, network, not plugged in, keeping the report's order within a kind", () => {
    const printers = [
      printer("a", "not-plugged-in"),
      printer("b", "network"),
      printer("c", "plugged-in"),
      printer("d", "odd"),
      printer("e", "plugged-in"),
      printer("f", "unknown"),
      printer("g", "network"),
    ];
    expect(printersInOrder({ printers }).map((p) => p.name)).toEqual(["c", "e", "d", "f", "b", "g", "a"]);
    expect(printersInOrder({})).toEqual([]);
  });

  it.each([
    ["network only", printer("n", "network"), [], "Network (not checked) · not set up in CUPS yet"],
    [
      "plugged in, no queue, not addable",
      printer("p", "plugged-in"),
      ["OPEN_SETTINGS"],
      "Plugged in · not set up in CUPS yet",
    ],
    [
      "not plugged in, no queue",
      printer("x", "not-plugged-in"),
      [],
      "Not plugged in · not set up in CUPS yet",
    ],
    [
      "addable here",
      printer("z", "plugged-in", { canAddQueue: true }),
      ["SET_UP"],
      "Plugged in · not set up in CUPS yet",
    ],
    [
      "queue without model",
      printer("q", "plugged-in", { queue: "Q", needsModel: true }),
      ["CHOOSE_MODEL"],
      "Plugged in",
    ],
    [
      "queue with model",
      printer("m", "unknown", { queue: "Q", model: "L800" }),
      ["CHANGE_MODEL"],
      "Unknown · L800",
    ],
  ])("%s", (_, p, actions, line) => {
    expect(printerActions(p)).toEqual(actions);
    expect(printerStatusLine(p)).toBe(line);
  });

  it("names a queue's connection by the printer on it", () => {
    const report = { printers: [printer("L800", "plugged-in", { queue: "EPSON_L800" })] };
    expect(queueConnection(report, "EPSON_L800")).toBe("Plugged in");
    expect(queueConnection(report, "Office")).toBe("Unknown");
  });
});
