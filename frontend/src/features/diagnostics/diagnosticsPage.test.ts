import { describe, expect, it } from "vitest";
import type { DiagnosticsBundle } from "../../api/records.gen";
import {
  diagnosticsView,
  exportFailedNotice,
  exportedNotice,
  initialDiagnosticsPage,
} from "./diagnosticsPage";

const bundle = (over: Partial<DiagnosticsBundle> = {}): DiagnosticsBundle => ({
  appVersion: "0.1.38",
  osVersion: "Debian GNU/Linux 12 (bookworm)",
  architecture: "x86_64",
  generatedAt: "2026-12-17T03:00:00+00:00",
  hardwareReport: null,
  adapters: [],
  recentErrors: [],
  includesArtwork: false,
  ...over,
});

const report = (capabilities: { name: string; state: "VERIFIED"; detail: string }[]) => ({
  generatedAt: "2026-12-17T02:00:00+00:00",
  usbDevices: [],
  cupsQueues: [],
  candidateDevice: null,
  candidateQueue: null,
  capabilities,
  notes: [],
  printers: [],
});

describe("diagnostics page states", () => {
  it.each([
    {
      name: "before collecting",
      state: initialDiagnosticsPage(),
      run: "Run diagnostics",
      placeholder: "Press Run diagnostics to collect app, adapter and hardware information.",
      failure: null,
    },
    {
      name: "collecting",
      state: { bundle: null, running: true, error: null },
      run: "Run diagnostics",
      placeholder: "Collecting diagnostics…",
      failure: null,
    },
    {
      name: "failed",
      state: { bundle: null, running: false, error: "Database error: locked" },
      run: "Run diagnostics",
      placeholder: null,
      failure: "Diagnostics failed: Database error: locked",
    },
    {
      name: "collected",
      state: { bundle: bundle(), running: false, error: null },
      run: "Refresh",
      placeholder: null,
      failure: null,
    },
  ])("$name", ({ state, run, placeholder, failure }) => {
    const v = diagnosticsView(state);
    expect(v.runLabel).toBe(run);
    expect(v.placeholder).toBe(placeholder);
    expect(v.failure).toBe(failure);
    expect(v.environment === null).toBe(state.bundle === null);
  });

  it.each([
    {
      name: "all empty, no report",
      b: bundle(),
      adapters: "No adapters registered.",
      caps: "No hardware report captured yet — run the discovery wizard to scan hardware.",
      errors: "No recent errors recorded.",
    },
    {
      name: "a report without capabilities",
      b: bundle({ hardwareReport: report([]) }),
      adapters: "No adapters registered.",
      caps: "The hardware report contains no capability entries.",
      errors: "No recent errors recorded.",
    },
    {
      name: "everything present",
      b: bundle({
        hardwareReport: report([{ name: "USB identity", state: "VERIFIED", detail: "read" }]),
        adapters: [
          {
            id: "sim",
            name: "Simulator",
            transport: "simulated",
            isSimulation: true,
            description: "d",
            connected: false,
          },
        ],
        recentErrors: ["2026-12-17T03:00:00+00:00 open [path removed]: denied"],
      }),
      adapters: null,
      caps: null,
      errors: null,
    },
  ])("sections: $name", ({ b, adapters, caps, errors }) => {
    const v = diagnosticsView({ bundle: b, running: false, error: null });
    expect(v.adaptersEmpty).toBe(adapters);
    expect(v.capabilitiesEmpty).toBe(caps);
    expect(v.recentErrorsEmpty).toBe(errors);
    expect(v.environment).toEqual([
      ["App version", "0.1.38"],
      ["OS version", "Debian GNU/Linux 12 (bookworm)"],
      ["Architecture", "x86_64"],
      ["Generated at", "2026-12-17T03:00:00+00:00"],
    ]);
  });

  it("a refresh keeps the collected sections while running", () => {
    const v = diagnosticsView({ bundle: bundle(), running: true, error: null });
    expect(v.runLabel).toBe("Refresh");
    expect(v.placeholder).toBeNull();
  });

  it("notices", () => {
    expect(exportedNotice("/tmp/a b/quorvex-diagnostics.json")).toBe(
      "Support package exported to /tmp/a b/quorvex-diagnostics.json",
    );
    expect(exportFailedNotice("I/O error: No such file or directory")).toBe(
      "Export failed: I/O error: No such file or directory",
    );
  });
});
