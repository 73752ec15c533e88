// The support page's states and texts: what each section says before, while and after collecting.
import type { AdapterInfo, DiagnosticsBundle, HardwareCapabilityEntry } from "../../api/records.gen";

export type DiagnosticsPageState = {
  bundle: DiagnosticsBundle | null;
  running: boolean;
  error: string | null;
};

export const initialDiagnosticsPage = (): DiagnosticsPageState => ({
  bundle: null,
  running: false,
  error: null,
});

export const supportPackageName = "quorvex-diagnostics.json";

export const exportedNotice = (path: string) => `Support package exported to ${path}`;
export const exportFailedNotice = (error: string) => `Export failed: ${error}`;

export type DiagnosticsView = {
  runLabel: "Run diagnostics" | "Refresh";
  /** The line shown in place of the sections: before collecting, while collecting, or the failure. */
  placeholder: string | null;
  failure: string | null;
  environment: [label: string, value: string][] | null;
  adapters: AdapterInfo[];
  adaptersEmpty: string | null;
  capabilities: HardwareCapabilityEntry[];
  capabilitiesEmpty: string | null;
  recentErrors: string[];
  recentErrorsEmpty: string | null;
};

export function diagnosticsView(s: DiagnosticsPageState): DiagnosticsView {
  const b = s.bundle;
  const placeholder = b
    ? null
    : s.running
      ? "Collecting diagnostics…"
      : s.error
        ? null
        : "Press Run diagnostics to collect app, adapter and hardware information.";
  const report = b?.hardwareReport ?? null;
  return {
    runLabel: b ? "Refresh" : "Run diagnostics",
    placeholder,
    failure: s.error ? `Diagnostics failed: ${s.error}` : null,
    environment: b
      ? [
          ["App version", b.appVersion],
          ["OS version", b.osVersion],
          ["Architecture", b.architecture],
          ["Generated at", b.generatedAt],
        ]
      : null,
    adapters: b?.adapters ?? [],
    adaptersEmpty: b && b.adapters.length === 0 ? "No adapters registered." : null,
    capabilities: report?.capabilities ?? [],
    capabilitiesEmpty: !b
      ? null
      : !report
        ? "No hardware report captured yet — run the discovery wizard to scan hardware."
        : report.capabilities.length === 0
          ? "The hardware report contains no capability entries."
          : null,
    recentErrors: b?.recentErrors ?? [],
    recentErrorsEmpty: b && b.recentErrors.length === 0 ? "No recent errors recorded." : null,
  };
}
