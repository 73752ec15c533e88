import { describe, expect, it } from "vitest";
import {
  cappedCapabilities,
  counted,
  endpointText,
  formatSize,
  inspectionScanFailures,
  isEpsonVendor,
} from "./inspectionModel";

describe("inspection formats", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1048576, "1.0 MB"],
    [1024 ** 3 * 1.5, "1.50 GB"],
  ])("%d bytes → %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([
    [1, "file", undefined, "1 file"],
    [0, "file", undefined, "0 files"],
    [2, "capability line", undefined, "2 capability lines"],
    [1, "more line", "more lines", "1 more line"],
  ])("%d %s", (n, singular, plural, text) => {
    expect(counted(n, singular, plural)).toBe(text);
  });

  it.each([
    [0, 0, null],
    [50, 50, null],
    [51, 50, "+1 more line — the full list is included in the exported report."],
    [120, 50, "+70 more lines — the full list is included in the exported report."],
  ])("%d capability lines show %d", (count, shown, more) => {
    const lines = Array.from({ length: count }, (_, i) => `Opt${i}/Option: *A B`);
    const capped = cappedCapabilities(lines);
    expect(capped.shown).toEqual(lines.slice(0, shown));
    expect(capped.more).toBe(more);
  });

  it("words an endpoint and knows Epson's vendor id", () => {
    expect(endpointText({ address: "0x81", direction: "IN", transferType: "BULK", maxPacketSize: 512 })).toBe(
      "0x81 IN BULK · max 512 B",
    );
    expect([isEpsonVendor("0x04B8"), isEpsonVendor("0x04b8"), isEpsonVendor("0x04F9")]).toEqual([
      true,
      true,
      false,
    ]);
  });
});

describe("the inspection's own scan failures", () => {
  it.each([
    [["Labels note"], null, null],
    [
      [
        "Labels note",
        "USB device scan unavailable: Could not list the USB devices in /x: No such file",
        "CUPS scan unavailable: lpstat: No destinations",
      ],
      "USB device scan unavailable: Could not list the USB devices in /x: No such file",
      "CUPS scan unavailable: lpstat: No destinations",
    ],
    [["CUPS scan unavailable: scheduler not running"], null, "CUPS scan unavailable: scheduler not running"],
  ])("%j", (notes, usb, cups) => {
    const f = inspectionScanFailures(notes);
    expect([f.usb, f.cups]).toEqual([usb, cups]);
    expect(f.all).toEqual([usb, cups].filter(Boolean));
  });
});
