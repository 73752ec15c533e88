import { describe, expect, it } from "vitest";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import type { StatusProbeReport, StepRecord } from "../../api/records.gen";
import { probeStepNames } from "../../api/records.gen";
import { StatusProbeResult } from "./LiveProbeCard";
import { hexDump, identityChips, presenceLine, sessionHandshakeLine, shortDump } from "./probeModel";

const ends = { interfaceNumber: 0, altSetting: 1, bulkIn: "0x82", bulkOut: "0x01" };

describe("live probe presence line", () => {
  it.each([
    [
      false,
      "NOT_ATTEMPTED",
      null,
      "No device with the recorded VID/PID was found on the bus · interface claim not attempted",
    ],
    [
      true,
      "CLAIMED",
      ends,
      "Device with the recorded VID/PID found on the bus · printer interface claimed (released after the read) · interface 0 alt 1, bulk IN 0x82 / OUT 0x01 (resolved from the live descriptor)",
    ],
    [true, "FAILED", null, "Device with the recorded VID/PID found on the bus · interface claim FAILED"],
  ] as const)("present %s, claim %s", (devicePresent, claim, endpoints, line) => {
    expect(presenceLine({ devicePresent, claim, endpoints })).toBe(line);
  });
});

describe("device identity chips", () => {
  it.each([
    [
      "short keys",
      [
        { key: "MFG", value: "EPSON" },
        { key: "MDL", value: "L1800" },
        { key: "CMD", value: "ESCPL2,BDC, D4 ,END4" },
      ],
      ["MFG EPSON", "MDL L1800", "CMD ESCPL2", "CMD BDC", "CMD D4", "CMD END4"],
    ],
    [
      "long keys in any case",
      [
        { key: "manufacturer", value: "EPSON" },
        { key: "Model", value: "L1800" },
        { key: "COMMAND SET", value: "ESCPL2" },
      ],
      ["MFG EPSON", "MDL L1800", "CMD ESCPL2"],
    ],
    [
      "short key wins over long",
      [
        { key: "MODEL", value: "long" },
        { key: "mdl", value: "short" },
      ],
      ["MDL short"],
    ],
    ["no identity fields", [{ key: "CLS", value: "PRINTER" }], []],
  ])("%s", (_name, fields, chips) => {
    expect(identityChips(fields).map((c) => `${c.label} ${c.value}`)).toEqual(chips);
  });
});

describe("hex dumps", () => {
  const bytes = (n: number) =>
    Array.from({ length: n }, (_, i) => (i & 0xff).toString(16).padStart(2, "0")).join("");
  it.each([
    ["", "(no bytes)", ""],
    ["1b40", "1B 40", "1B 40"],
    [
      bytes(16),
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
    ],
    [
      bytes(17),
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n10",
      "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F …",
    ],
  ])("%s", (hex, dump, short) => {
    expect(hexDump(hex)).toBe(dump);
    expect(shortDump(hex)).toBe(short);
  });
});

const session = (steps: StepRecord[], extra: Partial<NonNullable<StatusProbeReport["session"]>> = {}) => ({
  devicePresent: true,
  claim: "CLAIMED" as const,
  endpoints: ends,
  session: {
    succeeded: false,
    failure: "GetSocketID: printer answered with result 0x01",
    steps,
    transcript: [],
    txBytesTotal: 27,
    rxBytesTotal: 19,
    startedAt: "2026-12-01T10:00:00Z",
    finishedAt: "2026-12-01T10:00:01Z",
    enterValidation: "EPSON_STRICT" as const,
    ...extra,
  },
});

describe("status session", () => {
  it("failing at GetSocketID shows the later steps not attempted and no status", () => {
    const at = probeStepNames.indexOf("GET_SOCKET_ID");
    const steps: StepRecord[] = probeStepNames.map((step, i) => ({
      step,
      outcome:
        i < at
          ? { kind: "REPLY_OK" }
          : i === at
            ? { kind: "REPLY_UNEXPECTED", hex: "0001" + "ff".repeat(20) }
            : { kind: "NOT_ATTEMPTED" },
    }));
    const html = renderToStaticMarkup(createElement(StatusProbeResult, { r: session(steps), map: [] }));
    expect(html).toContain("SESSION FAILED");
    expect(html).toContain("27 bytes sent / 19 bytes received");
    expect(html).toContain("unexpected reply");
    expect(html).toContain("00 01 FF FF FF FF FF FF FF FF FF FF FF FF FF FF …");
    expect(html.match(/not attempted/g)).toHaveLength(probeStepNames.length - at - 1);
    expect(html).toContain("No status reply was received");
    expect(html).not.toContain("Parsed @BDC ST2 status");
  });

  it("lays out the ST2 ink slots with their readings and the white caveat", () => {
    const slot = (colorCode: number, color: string, statusRaw: number, status: string) => ({
      cartridgeRaw: 1,
      colorCode,
      color,
      statusRaw,
      status,
      raw: [colorCode, statusRaw],
    });
    const status = {
      printerState: { raw: 4, state: "IDLE" },
      cancelRequested: false,
      errors: [],
      warnings: [],
      unknownFields: [[0x37, [1, 2]]],
      inkSlots: [
        slot(0x01, "BLACK", 0x64, "NORMAL"),
        slot(0x04, "LIGHT_CYAN", 0x6e, "NOT_PRESENT"),
        slot(0x05, "LIGHT_MAGENTA", 0x69, "NO_READ"),
        slot(0x40, "UNKNOWN", 0xc8, "NORMAL"),
      ],
    };
    const r = session([], { succeeded: true, status: { kind: "ST2", status } } as never);
    const html = renderToStaticMarkup(createElement(StatusProbeResult, { r, map: [] }))
      .replace(/<[^>]+>/g, "")
      .replace(/&#x27;/g, "'");
    for (const text of [
      "Printer state: IDLE (raw 0x04) · cancel-button flag: not set",
      "no error entries in the reply",
      "0x01 Black",
      "100% remaining (byte 0x64 read as a percent — verified on this board)",
      "0x04 LightCyan (slot may hold WHITE on this conversion — unverified)",
      "documented status reading: cartridge not present (byte 0x6E = 'n')",
      "0x05 LightMagenta (slot may hold WHITE on this conversion — unverified)",
      "documented status reading: cartridge cannot be read (byte 0x69 = 'i')",
      "0x40 Unknown (unmapped firmware color code)",
      "byte 0xC8 = 200 is neither a plausible percent",
      "Undecoded TLV fields (raw, preserved):",
    ])
      expect(html).toContain(text);
    expect(html).not.toContain("0x01 Black (slot may hold WHITE");
  });

  it("an unparsed reply is shown raw", () => {
    const html = renderToStaticMarkup(
      createElement(StatusProbeResult, {
        r: session([], { succeeded: true, status: { kind: "UNPARSED", hex: "4042444300" } }),
        map: [],
      }),
    );
    expect(html).toContain("Unparsed reply");
    expect(html).toContain("40 42 44 43 00");
  });

  it.each([
    [{}, "EnterIEEE reply passed the Epson-strict validation (0xC5, result 0x00/0x02)."],
    [
      {
        enterValidation: null,
        ctrlSocketId: 2,
        grantedSendPacket: 512,
        grantedRecvPacket: 512,
        grantedCredit: 1,
      },
      "EnterIEEE reply passed neither documented validation. EPSON-CTRL socket 2 · granted packets 512/512 · initial credit 1 · send credit granted ?",
    ],
  ])("handshake line %#", (extra, line) => {
    expect(sessionHandshakeLine(session([], extra).session)).toBe(line);
  });
});
