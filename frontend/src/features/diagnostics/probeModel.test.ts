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
