import { describe, expect, it } from "vitest";
import type { NetworkPrinterDevice, NetworkStatusReading } from "../../api/records.gen";
import {
  addedAnnouncement,
  addressText,
  credentialName,
  mergeAdded,
  parsePort,
  replaceSame,
  portAfterKind,
  statusBadge,
  unverifiedFamily,
  wantsCredential,
  withoutAdded,
} from "./network";

const reading = (over: Partial<NetworkStatusReading> = {}): NetworkStatusReading => ({
  readings: [],
  problems: [],
  needsCredentials: false,
  readAt: "2026-12-17T05:00:00Z",
  ...over,
});
const nozzle = { label: "Nozzle", value: "215 °C", endpoint: "/api/printer" };

const device = (over: Partial<NetworkPrinterDevice> = {}): NetworkPrinterDevice => ({
  family: "octoPrint",
  familyLabel: "OctoPrint",
  serviceType: "added by address",
  name: "192.168.1.20",
  host: "192.168.1.20",
  port: 80,
  txt: [],
  hasCredential: false,
  credentialKind: "apiKey",
  ...over,
});

describe("the port field", () => {
  it.each([
    ["80", 80],
    [" 7125 ", 7125],
    ["08080", 8080],
    ["1", 1],
    ["65535", 65535],
    ["0", null],
    ["65536", null],
    ["80a", null],
    ["123456", null],
    ["", null],
    ["-80", null],
    ["8 0", null],
    ["1e3", null],
  ])("%j reads as %j", (text, port) => expect(parsePort(text)).toBe(port));

  it.each([
    ["octoPrint", "7125", false, "80"],
    ["prusaLink", "80", false, "80"],
    ["moonraker", "80", false, "7125"],
    ["moonraker", "8081", true, "8081"],
    ["octoPrint", "80a", true, "80a"],
  ] as const)("changing the kind to %s with %j typed=%s leaves %j", (family, text, typed, after) =>
    expect(portAfterKind(family, text, typed)).toBe(after),
  );
});

describe("a network printer's row", () => {
  it.each([
    ["no status", device(), "netp-notknown", "Not read"],
    [
      "a PrusaLink asking for its login",
      device({ credentialKind: "digest", status: reading({ needsCredentials: true }) }),
      "badge unverified",
      "Needs PrusaLink user + password",
    ],
    [
      "an API key asked for",
      device({ status: reading({ needsCredentials: true }) }),
      "badge unverified",
      "Needs API key",
    ],
    [
      "credentials asked for, whatever else was read",
      device({ status: reading({ needsCredentials: true, readings: [nozzle] }) }),
      "badge unverified",
      "Needs API key",
    ],
    [
      "nothing read",
      device({ status: reading({ problems: ["timed out"] }) }),
      "badge unverified",
      "Could not read",
    ],
    [
      "read with problems",
      device({ status: reading({ readings: [nozzle], problems: ["/api/version: 404"] }) }),
      "badge detected",
      "Partly read",
    ],
    ["read whole", device({ status: reading({ readings: [nozzle] }) }), "badge detected", "Status read"],
  ])("%s: %s %j", (_, d, className, text) => expect(statusBadge(d)).toEqual({ className, text }));

  it.each([
    [device(), "192.168.1.20:80"],
    [device({ host: "fe80::1", port: 7125 }), "fe80::1:7125"],
    [
      device({ host: null, port: null, resolveProblem: "no answer to the resolve" }),
      "Not known — no answer to the resolve",
    ],
    [device({ port: null }), "Not known — not resolved"],
    [device({ host: "", resolveProblem: "" }), "Not known — not resolved"],
  ])("the address line of %j is %j", (d, text) => expect(addressText(d)).toBe(text));

  it("offers the credential form only to a printer with a known host that asked for one", () => {
    const asks = reading({ needsCredentials: true });
    expect(wantsCredential(device({ status: asks }))).toBe(true);
    expect(wantsCredential(device({ status: asks, credentialKind: "digest" }))).toBe(true);
    expect(wantsCredential(device({ status: asks, credentialKind: null }))).toBe(false);
    expect(wantsCredential(device({ status: asks, host: null }))).toBe(false);
    expect(wantsCredential(device({ status: reading({ readings: [nozzle] }) }))).toBe(false);
    expect(wantsCredential(device())).toBe(false);
  });

  it("names the credential to forget, marks every family but IPP unverified and announces a new row", () => {
    expect(credentialName(device({ credentialKind: "digest" }))).toBe("user + password");
    expect(credentialName(device())).toBe("API key");
    expect(unverifiedFamily(device({ family: "ipp" }))).toBe(false);
    expect(unverifiedFamily(device({ family: "moonraker" }))).toBe(true);
    expect(addedAnnouncement(device({ status: reading({ readings: [nozzle] }) }))).toBe(
      "192.168.1.20: Status read",
    );
  });
});

describe("the printers added by address", () => {
  const a = device({ name: "a" });
  const b = device({ name: "b", port: 8080 });
  const c = device({ name: "c", family: "moonraker", port: 80 });

  it("replaces an entry with the same family, host and port in place and appends any other", () => {
    const again = device({ name: "a again", status: reading({ readings: [nozzle] }) });
    expect(mergeAdded([a, b], again).map((d) => d.name)).toEqual(["a again", "b"]);
    expect(mergeAdded([a, b], c).map((d) => d.name)).toEqual(["a", "b", "c"]);
    expect(mergeAdded([], a)).toEqual([a]);
    expect(withoutAdded([a, b, c], device()).map((d) => d.name)).toEqual(["b", "c"]);
    expect(replaceSame([a, b], again).map((d) => d.name)).toEqual(["a again", "b"]);
    expect(replaceSame([b], a)).toEqual([b]);
  });
});
