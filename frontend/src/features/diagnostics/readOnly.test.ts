// What the hardware lab and the settings window can ask of the back end and of the shell: every
// command named in their sources, checked against the list of those that print, clean or move
// nothing. A new command on these screens has to be added here on purpose.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const features = dirname(dirname(fileURLToPath(import.meta.url)));

function namedCommands(folder: string): string[] {
  const names = new Set<string>();
  for (const file of readdirSync(join(features, folder))) {
    if (!/\.tsx?$/.test(file) || /\.test\.tsx?$/.test(file)) continue;
    const text = readFileSync(join(features, folder, file), "utf8");
    for (const m of text.matchAll(/\bcall(?:<[^>]*>)?\(\s*"([a-z0-9_:|]+)"/gi)) names.add(m[1]!);
    for (const m of text.matchAll(/"(plugin:[a-z_]+\|[a-z_]+)"/g)) names.add(m[1]!);
  }
  return [...names].sort();
}

describe("what the hardware lab can send", () => {
  it.each([
    [
      "diagnostics",
      [
        "build_candidate_stream",
        "compose_registration_target",
        "documents_folder",
        "export_diagnostics",
        "export_hardware_inspection",
        "export_transport_log",
        "export_vendor_package_report",
        "get_diagnostics",
        "import_vendor_icc",
        "inspect_mat_job",
        "inspect_vendor_package",
        "list_candidate_streams",
        "list_transport_log",
        "preview_status_probe",
        "read_usb_device_id",
        "render_mat_preview",
        "run_hardware_inspection",
        "run_status_probe",
      ],
    ],
    [
      "settings",
      [
        "get_profile_catalog",
        "get_setting",
        "plugin:app|name",
        "plugin:updater|check",
        "plugin:updater|download_and_install",
        "set_setting",
      ],
    ],
  ])("%s calls only read-only, file-writing or settings commands", (folder, allowed) => {
    expect(namedCommands(folder)).toEqual(allowed);
  });
});
