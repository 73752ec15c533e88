// The machine-support request: what the user writes, its checks, and the text that is copied.
import { thisMachine } from "./platformText";

export const machineFamilies = {
  DTG: "Garment (DTG) printer",
  DTF: "DTF printer",
  UV: "UV flatbed printer",
  SUBLIMATION: "Sublimation printer",
  VINYL_CUTTING: "Vinyl / craft cutter",
  PRINT_AND_CUT: "Print-and-cut machine",
  LASER: "Laser engraver / cutter",
  THREE_D_FDM: "3D printer (filament)",
  THREE_D_RESIN: "3D printer (resin)",
  EMBROIDERY: "Embroidery machine",
  SHOP_EQUIPMENT: "Other shop equipment",
  UNSURE: "Not sure",
} as const;
export const connections = {
  USB: "USB cable",
  NETWORK: "Network (Wi-Fi / Ethernet)",
  DRIVER_ONLY: "Through its own driver or app only",
  UNSURE: "Not sure",
} as const;

export type SupportRequest = {
  manufacturer: string;
  model: string;
  family: keyof typeof machineFamilies;
  connection: keyof typeof connections;
  wantTo: string;
  contactEmail: string;
  includeDetected: boolean;
};

export const newSupportRequest = (family: SupportRequest["family"] = "UNSURE"): SupportRequest => ({
  manufacturer: "",
  model: "",
  family,
  connection: "UNSURE",
  wantTo: "",
  contactEmail: "",
  includeDetected: true,
});

export function supportRequestProblem(r: SupportRequest): string | null {
  if (!r.manufacturer.trim()) return "Enter the machine's manufacturer.";
  if (!r.model.trim()) return "Enter the model.";
  if (r.manufacturer.length > 120 || r.model.length > 120)
    return "Manufacturer and model are limited to 120 characters.";
  if (r.wantTo.length > 1500) return '"What you want to do" is limited to 1500 characters.';
  if (r.contactEmail !== "" && !/^[^\s@]+@[^\s@]*[^\s@.][^\s@]*\.[^\s@]*$/.test(r.contactEmail))
    return "The contact email does not look like an email address.";
  return null;
}

/** Removes "serial" and "uuid" query parameters (any case) from a device URI. */
export function withoutIdentifiers(uri: string): string {
  const q = uri.indexOf("?");
  if (q < 0) return uri;
  const kept = uri
    .slice(q + 1)
    .split("&")
    .filter((p) => !["serial", "uuid"].includes(p.split("=")[0]!.toLowerCase()));
  return kept.length ? `${uri.slice(0, q)}?${kept.join("&")}` : uri.slice(0, q);
}

type Report = {
  usbDevices?: { vendorId?: string; productId?: string; manufacturer?: string; product?: string }[];
  cupsQueues?: { name?: string; driver?: string; deviceUri?: string }[];
};

export function detectedLines(report: unknown): string[] {
  if (!report || typeof report !== "object")
    return [`No device scan has run on ${thisMachine} yet, so nothing detected is included.`];
  const r = report as Report;
  const lines: string[] = [];
  const usb = r.usbDevices ?? [];
  if (usb.length === 0) lines.push("USB: nothing detected.");
  for (const d of usb) {
    const name = [d.manufacturer, d.product].filter(Boolean).join(" ");
    lines.push(`USB ${d.vendorId}:${d.productId}${name ? ` — ${name}` : ""}`);
  }
  for (const q of r.cupsQueues ?? [])
    lines.push(
      `Print queue "${q.name}"${q.driver ? `, driver ${q.driver}` : ""}${q.deviceUri ? `, ${withoutIdentifiers(q.deviceUri)}` : ""}`,
    );
  return lines;
}

export function supportSubject(r: SupportRequest): string {
  return `Device support request: ${r.manufacturer} ${r.model}`.trim().slice(0, 160);
}

export function supportBody(r: SupportRequest, report: unknown): string {
  const lines = [
    "Please add support for this machine.",
    "",
    `Manufacturer: ${r.manufacturer}`,
    `Model: ${r.model}`,
    `Type: ${machineFamilies[r.family]}`,
    `Connects by: ${connections[r.connection]}`,
    "",
    "What I want to do with it:",
    r.wantTo.trim() || "(not given)",
  ];
  if (r.contactEmail) lines.push("", `Reply to: ${r.contactEmail}`);
  if (r.includeDetected)
    lines.push("", `Detected on ${thisMachine} (serial numbers removed):`, ...detectedLines(report));
  lines.push("", "Sent from Quorvex Redozu Vizera.");
  return lines.join("\n");
}
