import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { AddPrinterForm, ControlLevel, Fact, ProfileFamily } from "../../api/records.gen";
import {
  controlBadgeClasses,
  controlLabels,
  factLabel,
  factValueText,
  initialRows,
  noReportServiceText,
  quorvexCan,
  reportChangedText,
  reportText,
  rowProblem,
  sendReport,
  sourceBadgeClass,
  sourceLabels,
  usbIdText,
  type FactRow,
  type SendDeps,
} from "./identificationModel";

describe("labels and badges", () => {
  it.each([
    ["buildVolumeMm", "Build volume (mm)"],
    ["maxHotend", "Max hotend"],
    ["bedShape", "Bed shape"],
    ["nozzle", "Nozzle"],
    ["firmwareName", "Firmware name"],
    ["widthMm", "Width (mm)"],
    ["Mm", "Mm"],
  ])("fact %s reads %s", (key, label) => expect(factLabel(key)).toBe(label));

  it.each([
    ["EXPORT_ONLY", "Export only", "badge unverified"],
    ["READ_STATUS", "Read status", "badge detected"],
    ["VERIFIED_CONTROL", "Verified control", "badge verified"],
  ] as const)("control %s", (control, label, badge) => {
    expect(controlLabels[control]).toBe(label);
    expect(controlBadgeClasses[control]).toBe(badge);
  });

  it.each([
    ["VENDOR_PUBLISHED", "Vendor published", "idn-source vendor_published"],
    ["OBSERVED", "Observed", "idn-source observed"],
    ["OWNER_CONFIRMED", "You confirmed", "idn-source owner_confirmed"],
  ] as const)("source %s", (source, label, badge) => {
    expect(sourceLabels[source]).toBe(label);
    expect(sourceBadgeClass(source)).toBe(badge);
  });
});

describe("fact values as text", () => {
  it.each<[string, unknown, string]>([
    ["missing", undefined, "Not known"],
    ["null", null, "Not known"],
    ["text", "Marlin 2.1", "Marlin 2.1"],
    ["number", 0.4, "0.4"],
    ["boolean", true, "true"],
    ["list", ["PLA", "PETG", 3], "PLA, PETG, 3"],
    ["size triple", { x: 220, y: 220, z: 250 }, "220 × 220 × 250"],
    ["all booleans, some on", { wifi: true, camera: false, autoLevel: true }, "wifi, autoLevel (2 of 3 on)"],
    ["all booleans, none on", { wifi: false, camera: false }, "none of 2 on"],
    ["other object", { min: 180, max: { c: 260 }, unit: "C" }, "min: 180, max: c: 260, unit: C"],
    ["triple with a text side", { x: 1, y: "2", z: 3 }, "x: 1, y: 2, z: 3"],
    ["empty object", {}, ""],
    ["long text", "x".repeat(500), "x".repeat(500)],
  ])("%s", (_what, value, text) => expect(factValueText(value)).toBe(text));
});

describe("what Quorvex can do", () => {
  it.each<[ProfileFamily, ControlLevel, boolean, string]>([
    ["MARLIN_SERIAL", "READ_STATUS", false, "Not known"],
    [
      "MARLIN_SERIAL",
      "READ_STATUS",
      true,
      "Read temperatures, position and SD-card status over USB (3D Print workspace). Quorvex does not start prints on this model.",
    ],
    [
      "GRBL",
      "READ_STATUS",
      true,
      "Read the controller's identity, settings and status. Jobs stay in the Laser workspace, behind its own checks.",
    ],
    [
      "NETWORK_FDM",
      "READ_STATUS",
      true,
      "Read status over the network with read-only requests. Quorvex does not control network printers yet.",
    ],
    ["CUPS_IPP", "READ_STATUS", true, "Read this print queue's state and jobs from CUPS."],
    [
      "FILE_BASED",
      "READ_STATUS",
      true,
      "Quorvex prepares files for this machine; you send them with the machine's own software or a card.",
    ],
    [
      "CUPS_IPP",
      "EXPORT_ONLY",
      true,
      "Quorvex prepares files for this machine; you send them with the machine's own software or a card.",
    ],
    [
      "GRBL",
      "VERIFIED_CONTROL",
      true,
      "Quorvex can run this model: control was tested on it under supervision (see the profile's evidence).",
    ],
  ])("%s at %s, confirmed %s", (family, control, confirmed, text) =>
    expect(quorvexCan(family, control, confirmed)).toBe(text),
  );
});

describe("serial ports' USB ids", () => {
  it.each<[number | null | undefined, number | null | undefined, string]>([
    [0x1a86, 0x7523, "USB 1a86:7523"],
    [0x483, 0x5740, "USB 0483:5740"],
    [null, 0x7523, "USB id not known (the OS did not report one)"],
    [0x1a86, undefined, "USB id not known (the OS did not report one)"],
  ])("%s:%s", (vendorId, productId, text) => expect(usbIdText({ vendorId, productId })).toBe(text));
});

const fact = (value: unknown, source: Fact["source"] = "OBSERVED"): Fact => ({ value, source, note: "n" });
const row = (key: string, value: unknown, base: Fact | null = null): FactRow => ({
  key,
  value,
  confirmed: true,
  base,
});

describe("the add-printer form's rows", () => {
  it.each<[string, FactRow[], string | null]>([
    ["all filled", [row("bedShape", "round"), row("buildVolumeMm", { x: 200, y: 200, z: 180 })], null],
    ["an empty text", [row("bedShape", "  ")], "Bed shape is empty: fill it in or remove it."],
    [
      "a zero side",
      [row("buildVolumeMm", { x: 200, y: 200, z: 0 })],
      "Build volume (mm) needs three sizes above 0.",
    ],
    [
      "a negative side",
      [row("buildVolumeMm", { x: -1, y: 2, z: 3 })],
      "Build volume (mm) needs three sizes above 0.",
    ],
    [
      "the first problem wins",
      [row("maxHotend", ""), row("buildVolumeMm", { x: 0, y: 0, z: 0 })],
      "Max hotend is empty: fill it in or remove it.",
    ],
    ["numbers and objects pass", [row("nozzle", 0.4), row("features", { wifi: true })], null],
  ])("%s", (_what, rows, problem) => expect(rowProblem(rows)).toBe(problem));

  const form = (over: Partial<AddPrinterForm>): AddPrinterForm => ({
    fingerprint: {
      deviceKey: "k",
      family: "MARLIN_SERIAL",
      transport: { kind: "serial", portPath: null, usbVid: null, usbPid: null, usbProduct: null },
      exchanges: [],
      simulated: false,
      capturedAt: "2026-03-04T05:06:07+00:00",
      appVersion: "0.1.38",
    },
    catalogMatch: null,
    baseFacts: {},
    draft: null,
    suggestedName: "",
    matchRule: {},
    notes: [],
    ...over,
  });

  it("start from the base facts, or from the draft's keys with the machine's values first", () => {
    const base = { machineType: fact("Ender-3"), firmwareName: fact("Marlin") };
    expect(initialRows(form({ baseFacts: base }))).toEqual([
      { key: "machineType", value: "Ender-3", confirmed: false, base: base.machineType },
      { key: "firmwareName", value: "Marlin", confirmed: false, base: base.firmwareName },
    ]);
    const mine = fact("Ender-3 V2 (mine)", "OWNER_CONFIRMED");
    const added = fact({ x: 220, y: 220, z: 250 }, "OWNER_CONFIRMED");
    const draft = {
      deviceKey: "k",
      profile: {
        id: "draft-k",
        displayName: "Mine",
        family: "MARLIN_SERIAL" as const,
        match: {},
        facts: { machineType: mine, buildVolumeMm: added },
        control: "READ_STATUS" as const,
        evidence: [],
      },
      fingerprintCapturedAt: "t",
      createdAt: "t",
      updatedAt: "t",
    };
    expect(initialRows(form({ baseFacts: base, draft }))).toEqual([
      { key: "machineType", value: "Ender-3", confirmed: false, base: base.machineType },
      { key: "buildVolumeMm", value: { x: 220, y: 220, z: 250 }, confirmed: false, base: added },
    ]);
  });
});

describe("the report text", () => {
  it("holds the four members in order, indented by two spaces", () => {
    const payload = {
      fingerprint: { family: "GRBL" },
      draft: null,
      schema: "quorvex.printer-report.v1",
      appVersion: "1",
    };
    expect(reportText(payload)).toBe(
      '{\n  "schema": "quorvex.printer-report.v1",\n  "appVersion": "1",\n  "fingerprint": {\n    "family": "GRBL"\n  },\n  "draft": null\n}',
    );
    expect(reportText({ schema: "s", extra: 1 })).toBe('{\n  "schema": "s"\n}');
  });
});

describe("sending a report", () => {
  // The report service: answers by the report's "answer" member.
  let server: Server;
  let base = "";
  const received: string[] = [];
  beforeAll(async () => {
    server = createServer((req, res) => {
      let body = "";
      req.on("data", (chunk: Buffer) => (body += chunk.toString("utf8")));
      req.on("end", () => {
        received.push(`${req.method} ${req.url} ${req.headers["content-type"]}`);
        const answer = (JSON.parse(body) as { draft: { answer: string } }).draft.answer;
        const send = (status: number, text: string) => {
          res.writeHead(status, { "content-type": "application/json" });
          res.end(text);
        };
        if (answer === "ok") send(201, '{"id":"r-123"}');
        else if (answer === "error") send(422, '{"error":"schema not supported"}');
        else if (answer === "bare") send(500, "oops");
        else send(200, '{"stored":true}');
      });
    });
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  });
  afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

  const payloadFor = (answer: string, pad = 0) => ({
    schema: "quorvex.printer-report.v1",
    appVersion: "0.1.38",
    fingerprint: { pad: "x".repeat(pad) },
    draft: { answer },
  });
  const deps = (
    over: Partial<SendDeps>,
    payload: unknown,
    kept: string | Error = "/data/printer-reports/r.json",
  ) => {
    const keptTexts: string[] = [];
    const d: SendDeps = {
      serviceBase: base,
      fetch: (url, init) => fetch(url, init),
      payload: () => Promise.resolve(payload),
      keep: (text) => {
        keptTexts.push(text);
        return kept instanceof Error ? Promise.reject(kept) : Promise.resolve(kept);
      },
      errorText: (e) => (e instanceof Error ? e.message : String(e)),
      ...over,
    };
    return { d, keptTexts };
  };
  const closing =
    " You can send it again later, or save it as a file with “Save report file…”; a report holds no account data.";
  const keptEnding = " The report was kept on this computer: /data/printer-reports/r.json" + closing;

  it.each<[string, string, Partial<SendDeps>, number, string]>([
    ["stored", "ok", {}, 0, "Sent to Quorvex (report r-123). Thank you."],
    [
      "refused with an error",
      "error",
      {},
      0,
      "Quorvex did not accept the report (HTTP 422: schema not supported)." + keptEnding,
    ],
    ["refused without one", "bare", {}, 0, "Quorvex did not accept the report (HTTP 500)." + keptEnding],
    [
      "an answer without id",
      "noid",
      {},
      0,
      "Quorvex's answer did not confirm that the report was stored." + keptEnding,
    ],
    ["no service", "ok", { serviceBase: null }, 0, noReportServiceText + keptEnding],
    [
      "too large",
      "ok",
      {},
      70000,
      "The report is larger than Quorvex accepts (64 KB), so it was not sent." + keptEnding,
    ],
  ])("%s", async (_what, answer, over, pad, text) => {
    const payload = payloadFor(answer, pad);
    const preview = reportText(payload);
    const before = received.length;
    const { d, keptTexts } = deps(over, payload);
    const outcome = await sendReport(preview, d);
    expect(outcome).toEqual({ kind: text.startsWith("Sent") ? "sent" : "failed", text });
    const posted = received.length - before;
    expect(posted).toBe("serviceBase" in over || pad > 0 ? 0 : 1);
    if (posted) expect(received.at(-1)).toBe("POST /v1/printer-reports application/json");
    expect(keptTexts).toEqual(outcome.kind === "sent" ? [] : [preview]);
  });

  it("names an address that cannot be reached, and says when the report could not be kept either", async () => {
    const unreachable = new Promise<string>((resolve) => {
      const probe = createServer();
      probe.listen(0, "127.0.0.1", () => {
        const port = (probe.address() as AddressInfo).port;
        probe.close(() => resolve(`http://127.0.0.1:${port}`));
      });
    });
    const address = await unreachable;
    const payload = payloadFor("ok");
    const { d } = deps({ serviceBase: address }, payload, new Error("No space left on device"));
    expect(await sendReport(reportText(payload), d)).toEqual({
      kind: "failed",
      text:
        `The report service at ${address} could not be reached, so nothing was sent.` +
        " It could not be kept on this computer either: No space left on device" +
        closing,
    });
  });

  it("sends nothing when the report changed since the preview", async () => {
    const before = received.length;
    const now = payloadFor("ok");
    const { d, keptTexts } = deps({}, now);
    expect(await sendReport(reportText(payloadFor("older")), d)).toEqual({
      kind: "changed",
      preview: reportText(now),
      text: reportChangedText,
    });
    expect(received.length).toBe(before);
    expect(keptTexts).toEqual([]);
  });
});
