import { describe, expect, it } from "vitest";
import {
  detectedLines,
  newSupportRequest,
  supportBody,
  supportRequestProblem,
  withoutIdentifiers,
} from "./supportRequest";

describe("machine-support request", () => {
  const ok = { ...newSupportRequest(), manufacturer: "Epson", model: "F2100" };

  it.each([
    [{}, null],
    [{ manufacturer: " " }, "Enter the machine's manufacturer."],
    [{ model: "" }, "Enter the model."],
    [{ model: "x".repeat(121) }, "Manufacturer and model are limited to 120 characters."],
    [{ wantTo: "x".repeat(1501) }, '"What you want to do" is limited to 1500 characters.'],
    [{ contactEmail: "ana@example" }, "The contact email does not look like an email address."],
    [{ contactEmail: "ana @example.com" }, "The contact email does not look like an email address."],
    [{ contactEmail: "ana@example.com" }, null],
  ])("%o → %s", (patch, problem) => {
    expect(supportRequestProblem({ ...ok, ...patch })).toBe(problem);
  });

  it.each([
    ["usb://EPSON/F2100?serial=X1&uuid=abc&interface=1", "usb://EPSON/F2100?interface=1"],
    ["usb://EPSON/F2100?SERIAL=X1", "usb://EPSON/F2100"],
    ["ipp://host/printers/q", "ipp://host/printers/q"],
  ])("strips identifiers from %s", (uri, out) => {
    expect(withoutIdentifiers(uri)).toBe(out);
  });

  it("lists what was detected, or says no scan ran", () => {
    expect(detectedLines(null)).toEqual([
      "No device scan has run on this computer yet, so nothing detected is included.",
    ]);
    expect(
      detectedLines({
        usbDevices: [],
        cupsQueues: [{ name: "Epson", driver: "escpr", deviceUri: "usb://E/F?serial=1" }],
      }),
    ).toEqual(["USB: nothing detected.", 'Print queue "Epson", driver escpr, usb://E/F']);
  });

  it("writes the body with the defaults spelled out", () => {
    const body = supportBody({ ...ok, includeDetected: false }, null);
    expect(body).toBe(
      [
        "Please add support for this machine.",
        "",
        "Manufacturer: Epson",
        "Model: F2100",
        "Type: Not sure",
        "Connects by: Not sure",
        "",
        "What I want to do with it:",
        "(not given)",
        "",
        "Sent from Quorvex Redozu Vizera.",
      ].join("\n"),
    );
  });
});
