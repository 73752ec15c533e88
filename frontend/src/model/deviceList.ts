// The fixed list of what a session can be for — a kind of machine, one of the shop's own machines,
// or no machine — with the rules that decide which entries are offered, whether an entry can be
// opened against the loaded printer profiles (never through a substitute profile), and whether the
// device chosen last time is reopened at launch without asking.
import type {
  HardwareReport,
  HistoryEntry,
  JobData,
  LaserJobRecord,
  PrintMode,
  PrinterProfileData,
} from "../api/records.gen";
import type { Area } from "./workspaces";

/** The machine line-up's support and verification levels, lowest first. */
export type SupportLevel =
  | "CATALOG_ONLY"
  | "PROFILE_ONLY"
  | "FILE_PREP"
  | "EXPORT_ONLY"
  | "EXTERNAL_APP_HANDOFF"
  | "DRIVER_BRIDGE"
  | "DIRECT_CONTROL"
  | "PHYSICALLY_VERIFIED";
export type Verification =
  | "NOT_IMPLEMENTED"
  | "CANDIDATE"
  | "UNVERIFIED"
  | "DOCUMENTED"
  | "USER_REPORTED"
  | "PARTIALLY_VERIFIED"
  | "VERIFIED";

export type DeviceGroupId =
  | "GARMENT"
  | "FILM"
  | "UV"
  | "SUBLIMATION"
  | "PRINT_CUT"
  | "CUT"
  | "VINYL"
  | "THREE_D"
  | "EMBROIDERY"
  | "NO_MACHINE";

export type DeviceArt =
  | "DTG_PRINTER"
  | "DTF_PRINTER"
  | "FLATBED"
  | "LASER"
  | "CUTTER"
  | "DESIGN"
  | "QUEUE"
  | "EMBROIDERY"
  | "THREE_D";

export type Implementation = "WIRED" | "UNVERIFIED" | "ABSENT";
export type Availability = { kind: "AVAILABLE" } | { kind: "UNAVAILABLE"; reason: string };

export type DeviceEntry = {
  id: string;
  group: DeviceGroupId;
  art: DeviceArt;
  title: string;
  summary: string;
  deviceLabel: string | null;
  category: string | null;
  note: string;
  technical?: string;
  supportLevel: SupportLevel;
  verification: Verification;
  implementation: Implementation;
  availability: Availability;
  area: Area;
  profileId: string | null;
  printMode: PrintMode | null;
};

export const deviceGroups: readonly { id: DeviceGroupId; title: string; blurb: string }[] = [
  {
    id: "GARMENT",
    title: "DTG garment printers",
    blurb: "Print straight onto shirts, hoodies and other garments.",
  },
  {
    id: "FILM",
    title: "DTF film printers",
    blurb: "Print onto transfer film, then heat-press it onto the garment.",
  },
  {
    id: "UV",
    title: "UV flatbed printers",
    blurb: "Print onto hard objects like phone cases, signs and tumblers.",
  },
  {
    id: "SUBLIMATION",
    title: "Sublimation",
    blurb: "Get artwork ready for sublimation transfers onto polyester and coated blanks.",
  },
  {
    id: "PRINT_CUT",
    title: "Print and cut",
    blurb: "Get artwork and cut lines ready for print-and-cut machines.",
  },
  { id: "CUT", title: "Lasers", blurb: "Engrave or cut wood, acrylic, leather and more." },
  { id: "VINYL", title: "Vinyl and Cricut cutting", blurb: "Make cut files for vinyl, decals and stickers." },
  { id: "THREE_D", title: "3D printers", blurb: "Check 3D models and sliced files before you print." },
  {
    id: "EMBROIDERY",
    title: "Embroidery files",
    blurb: "Prepare and check embroidery designs before they go to the machine.",
  },
  {
    id: "NO_MACHINE",
    title: "No machine yet",
    blurb: "Design artwork or run orders without choosing a machine.",
  },
];

const chooseLaterNote =
  "You'll choose your printer next: pick it in the Printer panel, or use Add a printer to find it. Quorvex prints through your printer's own driver.";
const zuzurTechnical =
  "A converted flatbed inkjet. Its mainboard enumerates as an EPSON L800, which contradicts the listing's \u201cL1800\u201d claim — the device-reported identity is the one to trust.";
const zuzurNote = (what: string) => `Prints are not yet measured on this machine, so check ${what} first.`;
const zuzurLabel = "ZUZUR A3 UV19-L1800";

type Levels = [SupportLevel, Verification, Implementation];
const available: Availability = { kind: "AVAILABLE" };

const entry = (
  id: string,
  group: DeviceGroupId,
  art: DeviceArt,
  title: string,
  deviceLabel: string | null,
  category: string | null,
  [supportLevel, verification, implementation]: Levels,
  area: Area,
  profileId: string | null,
  printMode: PrintMode | null,
  texts: { summary: string; note: string; technical?: string },
): DeviceEntry => ({
  id,
  group,
  art,
  title,
  deviceLabel,
  category,
  supportLevel,
  verification,
  implementation,
  availability: available,
  area,
  profileId,
  printMode,
  ...texts,
});

export const deviceEntries: readonly DeviceEntry[] = [
  entry(
    "dtg-printer",
    "GARMENT",
    "DTG_PRINTER",
    "DTG garment printing",
    null,
    "DTG",
    ["DRIVER_BRIDGE", "UNVERIFIED", "UNVERIFIED"],
    "PRINT",
    null,
    "DTG",
    {
      summary: "Print straight onto garments with your DTG printer.",
      note: chooseLaterNote,
    },
  ),
  entry(
    "dtf-printer",
    "FILM",
    "DTF_PRINTER",
    "DTF film transfers",
    null,
    null,
    ["DRIVER_BRIDGE", "UNVERIFIED", "UNVERIFIED"],
    "PRINT",
    null,
    "DTF",
    {
      summary: "Print transfer film to heat-press onto garments. Artwork is mirrored for you.",
      note: chooseLaterNote,
    },
  ),
  entry(
    "uv-printer",
    "UV",
    "FLATBED",
    "UV flatbed printing",
    null,
    "UV",
    ["DRIVER_BRIDGE", "UNVERIFIED", "UNVERIFIED"],
    "PRINT",
    null,
    "UV_FLATBED",
    {
      summary: "Print onto rigid objects with your UV flatbed printer.",
      note: chooseLaterNote,
    },
  ),
  entry(
    "laser",
    "CUT",
    "LASER",
    "Laser engraving and cutting",
    null,
    "LASER_ENGRAVE",
    ["DIRECT_CONTROL", "UNVERIFIED", "UNVERIFIED"],
    "LASER",
    null,
    null,
    {
      summary: "Engrave or cut with a GRBL diode laser.",
      note: "You'll connect your laser inside the laser workspace. A practice laser (a simulation that marks nothing) is there to try things first.",
    },
  ),
  entry(
    "brother-gt3xx-dtg",
    "GARMENT",
    "DTG_PRINTER",
    "Brother GT-3 garment printer",
    "Brother GT-3xx (GT-361 not confirmed)",
    "DTG",
    ["PHYSICALLY_VERIFIED", "PARTIALLY_VERIFIED", "WIRED"],
    "PRINT",
    "brother-gt-361",
    "DTG",
    {
      summary: "Print straight onto garments on your Brother GT-3.",
      note: "Your exact model (GT-341, GT-361 or GT-381) is on the printer's spec plate — it's not confirmed by the printer itself.",
      technical:
        "The printer reports only the generic family string MDL:GT-3xx over USB. Which GT-3 you have (GT-341, GT-361 or GT-381) is on the spec plate, not something the device ever says, and the bed size is UNCONFIRMED.",
    },
  ),
  entry(
    "zuzur-uv-flatbed",
    "UV",
    "FLATBED",
    "ZUZUR A3 — UV printing",
    zuzurLabel,
    "UV",
    ["DRIVER_BRIDGE", "UNVERIFIED", "UNVERIFIED"],
    "PRINT",
    "zuzur-a3-l1800",
    "UV_FLATBED",
    {
      summary: "Print onto rigid objects on your ZUZUR A3 UV flatbed.",
      note: zuzurNote("placement on a test piece"),
      technical: zuzurTechnical,
    },
  ),
  entry(
    "zuzur-dtf",
    "FILM",
    "DTF_PRINTER",
    "ZUZUR A3 — DTF film",
    zuzurLabel,
    null,
    ["DRIVER_BRIDGE", "UNVERIFIED", "UNVERIFIED"],
    "PRINT",
    "zuzur-a3-l1800",
    "DTF",
    {
      summary: "Print transfer film on your ZUZUR A3, to press onto garments later.",
      note: zuzurNote("a test transfer"),
      technical: zuzurTechnical,
    },
  ),
  entry(
    "zuzur-dtg",
    "GARMENT",
    "DTG_PRINTER",
    "ZUZUR A3 — garment printing",
    zuzurLabel,
    "DTG",
    ["DRIVER_BRIDGE", "PARTIALLY_VERIFIED", "UNVERIFIED"],
    "PRINT",
    "zuzur-a3-l1800",
    "DTG",
    {
      summary: "Print straight onto garments on your converted ZUZUR A3.",
      note: zuzurNote("a test garment"),
      technical: zuzurTechnical,
    },
  ),
  entry(
    "acmer-s2-laser",
    "CUT",
    "LASER",
    "ACMER S2 laser",
    "ACMER S2",
    "LASER_ENGRAVE",
    ["DIRECT_CONTROL", "UNVERIFIED", "UNVERIFIED"],
    "LASER",
    null,
    null,
    {
      summary: "Engrave or cut on your ACMER S2 diode laser.",
      note: "Quorvex's S2 support has not been tested on a real job yet. Try the practice laser first.",
      technical:
        "The real machine has only answered read-only questions: its firmware identified itself as \u201cACMER S2 V1.0\u201d and reported Idle. Nothing has moved, been framed or engraved through the application. A CH340-class USB-serial bridge (0x1A86 / 0x7523) alone is not evidence that a laser is attached — the firmware's answer is. Every value of its profile is a CANDIDATE and its capability state is UNVERIFIED. The laser workspace also offers a simulated machine that marks nothing.",
    },
  ),
  entry(
    "sublimation-file-prep",
    "SUBLIMATION",
    "DTF_PRINTER",
    "Sublimation — artwork preparation",
    "Epson SureColor F-series, Sawgrass and Mimaki workflows",
    null,
    ["FILE_PREP", "DOCUMENTED", "WIRED"],
    "SUBLIMATION",
    null,
    null,
    {
      summary: "Preparing sized artwork for sublimation printing and transfer workflows.",
      note: "Quorvex prepares artwork and layouts for sublimation. The manufacturer RIP or print manager still controls colour conversion and sends the job; direct printer control is not claimed.",
    },
  ),
  entry(
    "print-cut-file-prep",
    "PRINT_CUT",
    "CUTTER",
    "Print and cut — artwork preparation",
    "Roland, Mimaki and Epson workflows",
    null,
    ["FILE_PREP", "DOCUMENTED", "WIRED"],
    "CREATE",
    null,
    null,
    {
      summary: "Preparing artwork and vector contours for print-and-cut production.",
      note: "Quorvex prepares artwork and vector paths. Registration marks, device calibration and sending remain in the manufacturer RIP or cutter software; direct device control is not claimed.",
    },
  ),
  entry(
    "design-only",
    "NO_MACHINE",
    "DESIGN",
    "Design only — no machine",
    null,
    "DESIGN_ONLY",
    ["PROFILE_ONLY", "VERIFIED", "WIRED"],
    "CREATE",
    null,
    null,
    {
      summary: "Preparing artwork and layouts before any machine is chosen.",
      note: "Nothing on this path touches hardware. A machine still has to be chosen before anything can be printed or cut.",
    },
  ),
  entry(
    "shop-floor",
    "NO_MACHINE",
    "QUEUE",
    "Shop floor — queue and orders",
    null,
    null,
    ["PROFILE_ONLY", "VERIFIED", "WIRED"],
    "OPERATE",
    null,
    null,
    {
      summary: "Running the queue, orders and the hardware tools rather than one machine.",
      note: "Not a device choice. This opens the operate workspace; it selects no machine and starts no work.",
    },
  ),
  entry(
    "vinyl-cutter",
    "VINYL",
    "CUTTER",
    "Vinyl cutting — Cricut cut files",
    null,
    "CUTTER",
    ["FILE_PREP", "DOCUMENTED", "UNVERIFIED"],
    "CRICUT",
    null,
    null,
    {
      summary: "Preparing heat-transfer vinyl, decal and sticker cut files (SVG) for Cricut Design Space.",
      note: "File preparation for Cricut Design Space — no machine control. This app does not connect to, detect or drive any cutter: it designs and checks the cut file against what Cricut documents for your model, and exports an SVG you upload in Design Space, which runs the machine. Cutters from other makers are not supported.",
    },
  ),
  entry(
    "embroidery",
    "EMBROIDERY",
    "EMBROIDERY",
    "Embroidery Studio",
    null,
    null,
    ["FILE_PREP", "DOCUMENTED", "UNVERIFIED"],
    "EMBROIDERY",
    null,
    null,
    {
      summary: "Design, prepare, preview, analyze and produce embroidery projects.",
      note: "Design → Stitch → Lettering → Hoop → Preview → Analyze → Produce. Features are built into their matching workflow stages. DST supports size, stitch count and costing per 1000 stitches, but does not store thread colours and published stitch-record descriptions contradict each other. Machine output remains unverified.",
    },
  ),
  entry(
    "three-d-printing",
    "THREE_D",
    "THREE_D",
    "3D — mesh and G-code",
    null,
    "THREE_D",
    ["FILE_PREP", "DOCUMENTED", "UNVERIFIED"],
    "THREE_D",
    null,
    null,
    {
      summary: "Checking a mesh and a sliced file before they cost six hours.",
      note: [
        "The 3D workspace is a reader. It reports a mesh's extents, triangle count, closure, defects and enclosed volume (the volume only for a closed mesh), checks the mesh against a build plate and names the axis that does not fit, and compares a sliced file's claims with its measured toolpath.",
        "It does not slice and sends nothing to a 3D printer: slicing is the slicer's job. A serial adapter for Marlin-class machines exists but is not wired to this workspace.",
        "There is no 3D viewport, only a flat shaded preview, and no 3D printer has been connected.",
      ].join("\n\n"),
    },
  ),
];

/** The entries offered only when the machine has been detected or remembered. */
export const hardwareSpecificIds: ReadonlySet<string> = new Set([
  "brother-gt3xx-dtg",
  "zuzur-uv-flatbed",
  "zuzur-dtf",
  "zuzur-dtg",
  "acmer-s2-laser",
]);

export const lastDeviceKey = "startup.lastDeviceId";
export const skipChooserKey = "startup.skipChooser";

/** The entry with the (trimmed) id; a blank or non-text id names none. */
export function entryById(id: unknown): DeviceEntry | null {
  if (typeof id !== "string" || !id.trim()) return null;
  const wanted = id.trim();
  return deviceEntries.find((e) => e.id === wanted) ?? null;
}

export function availableEntryById(id: unknown): DeviceEntry | null {
  const e = entryById(id);
  return e && e.availability.kind === "AVAILABLE" ? e : null;
}

/** The groups in display order with their entries in list order; empty groups are left out. */
export function groupedEntries(entries: readonly DeviceEntry[] = deviceEntries) {
  return deviceGroups
    .map((g) => ({ ...g, entries: entries.filter((e) => e.group === g.id) }))
    .filter((g) => g.entries.length > 0);
}

/**
 * The machine set-up list: the shop machines this build knows, by group in display order, each
 * with the printer profile it opens through (none for a machine that is not a printer).
 */
export const machineSetUpGroups = (): {
  title: string;
  devices: { id: string; profileId: string | null }[];
}[] =>
  groupedEntries(deviceEntries.filter((e) => hardwareSpecificIds.has(e.id))).map((g) => ({
    title: g.title,
    devices: g.entries.map((e) => ({ id: e.id, profileId: e.profileId })),
  }));

const brotherIds = ["brother-gt3xx-dtg"];
const zuzurIds = ["zuzur-uv-flatbed", "zuzur-dtf", "zuzur-dtg"];
const gt3Pattern = /gt-?3(\d\d|xx)/i;

export type PrinterSeen = { name: string; queue?: string | null; makeModel?: string | null };
export type DetectionInputs = {
  rememberedId: unknown;
  usedProfileIds: readonly string[];
  printersSeen: readonly PrinterSeen[];
  laserJobs: readonly Pick<LaserJobRecord, "machineId" | "isSimulation">[];
};

/** The hardware-specific entries the shop's own records show it has (or chose last time). */
export function detectedHardwareIds(input: DetectionInputs): Set<string> {
  const found = new Set<string>();
  const remembered = entryById(input.rememberedId);
  if (remembered && hardwareSpecificIds.has(remembered.id)) found.add(remembered.id);
  const add = (ids: string[]) => ids.forEach((id) => found.add(id));
  if (input.usedProfileIds.includes("brother-gt-361")) add(brotherIds);
  if (input.usedProfileIds.includes("zuzur-a3-l1800")) add(zuzurIds);
  for (const p of input.printersSeen) {
    const text = [p.name, p.queue ?? "", p.makeModel ?? ""].join(" ");
    if (gt3Pattern.test(text)) add(brotherIds);
    if (/zuzur/i.test(text)) add(zuzurIds);
  }
  if (input.laserJobs.some((j) => !j.isSimulation && j.machineId === "acmer-s2")) found.add("acmer-s2-laser");
  return found;
}

/** Every general entry, plus the detected hardware-specific ones, in list order. */
export const offeredEntries = (detected: ReadonlySet<string>) =>
  deviceEntries.filter((e) => !hardwareSpecificIds.has(e.id) || detected.has(e.id));

/** What the detection reads: a read that fails counts as an empty list. */
export async function readDetectionInputs(
  call: (command: string, args: Record<string, unknown>) => Promise<unknown>,
  from: { rememberedId: unknown; jobs: readonly JobData[]; hardwareReport: HardwareReport | null },
): Promise<DetectionInputs> {
  const list = async <T>(command: string, args: Record<string, unknown>): Promise<T[]> => {
    try {
      const v = await call(command, args);
      return Array.isArray(v) ? (v as T[]) : [];
    } catch {
      return [];
    }
  };
  const [history, laserJobs] = await Promise.all([
    list<HistoryEntry>("list_history_entries", {}),
    list<LaserJobRecord>("laser_jobs_recent", { limit: 50 }),
  ]);
  const usedProfileIds = [...from.jobs, ...history.map((h) => h.job).filter((j): j is JobData => !!j)]
    .map((j) => j.printerProfileId)
    .filter((id): id is string => typeof id === "string" && id !== "");
  return {
    rememberedId: from.rememberedId,
    usedProfileIds,
    printersSeen: from.hardwareReport?.printers ?? [],
    laserJobs,
  };
}

export type Application = {
  deviceId: string;
  area: Area;
  profileId: string | null;
  printMode: PrintMode | null;
};
export type ApplyOutcome =
  ({ kind: "APPLY" } & Application) | { kind: "REFUSED"; deviceId: string; reason: string };

const noSubstitute =
  "No other profile will be substituted — printing this device's work through a different profile would use the wrong bed, ink system and channel map.";

/** Opens an entry only through its own printer profile, in a mode that profile lists. */
export function applyEntry(
  e: DeviceEntry,
  profiles: readonly Pick<PrinterProfileData, "id" | "supportedModes">[],
): ApplyOutcome {
  if (e.availability.kind !== "AVAILABLE")
    return { kind: "REFUSED", deviceId: e.id, reason: e.availability.reason };
  if (!e.profileId)
    return { kind: "APPLY", deviceId: e.id, area: e.area, profileId: null, printMode: e.printMode };
  const profile = profiles.find((p) => p.id === e.profileId);
  if (!profile) {
    const reason = profiles.length
      ? `Printer profile "${e.profileId}" is not among the loaded profiles (${profiles.map((p) => p.id).join(", ")}), so ${e.title} cannot be opened. ${noSubstitute}`
      : `${e.title} cannot be opened yet: no printer profiles were available to check "${e.profileId}" against. The profile list may still be loading, or loading it may have failed. ${noSubstitute}`;
    return { kind: "REFUSED", deviceId: e.id, reason };
  }
  const modes = profile.supportedModes ?? [];
  if (e.printMode && !modes.includes(e.printMode))
    return {
      kind: "REFUSED",
      deviceId: e.id,
      reason: `Profile "${profile.id}" does not list ${e.printMode} among its supported modes (${modes.length ? modes.join(", ") : "none at all"}). Selecting it would put the workspace in a mode this profile does not claim to support.`,
    };
  return { kind: "APPLY", deviceId: e.id, area: e.area, profileId: profile.id, printMode: e.printMode };
}

export type RememberedReason =
  "REMEMBERED" | "NOTHING_STORED" | "UNRECOGNISED" | "NO_LONGER_AVAILABLE" | "UNREADABLE";
export type Remembered = { entry: DeviceEntry | null; reason: RememberedReason; note: string | null };

const quotedId = (id: string) => {
  const flat = id.replace(/\s+/g, " ").trim();
  return flat.length > 40 ? `${flat.slice(0, 40)}…` : flat;
};

/** The remembered device from the stored "startup.lastDeviceId" value, or the read's failure. */
export function rememberedDevice(read: { value: unknown } | { error: string }): Remembered {
  if ("error" in read)
    return {
      entry: null,
      reason: "UNREADABLE",
      note: `Could not read the remembered device from settings: ${read.error}`,
    };
  const v = read.value;
  if (typeof v !== "string" || !v.trim()) return { entry: null, reason: "NOTHING_STORED", note: null };
  const e = entryById(v);
  if (!e)
    return {
      entry: null,
      reason: "UNRECOGNISED",
      note: `The remembered device "${quotedId(v)}" is not in this build's device list, so the chooser is being shown instead of guessing which device was meant.`,
    };
  if (e.availability.kind !== "AVAILABLE")
    return {
      entry: null,
      reason: "NO_LONGER_AVAILABLE",
      note: `The remembered device "${e.title}" can no longer be chosen: ${e.availability.reason}`,
    };
  return { entry: e, reason: "REMEMBERED", note: null };
}

/** The skip flag: only the text "true" (trimmed, any case) skips the chooser. */
export const skipFlag = (v: unknown) => typeof v === "string" && v.trim().toLowerCase() === "true";

export type LaunchCause = "NOT_SKIPPED" | "NOTHING_REMEMBERED" | "REMEMBERED_UNUSABLE" | "RESTORED";
export type LaunchDecision =
  | { showChooser: true; cause: Exclude<LaunchCause, "RESTORED">; reason: string }
  | { showChooser: false; cause: "RESTORED"; reason: string; application: Application };

/** Whether to ask at launch, and the device to reopen when not. */
export function launchDecision(
  remembered: Remembered,
  skip: boolean,
  profiles: readonly Pick<PrinterProfileData, "id" | "supportedModes">[],
): LaunchDecision {
  if (!skip)
    return { showChooser: true, cause: "NOT_SKIPPED", reason: "Asking which device this session is for." };
  if (!remembered.entry)
    return {
      showChooser: true,
      cause: "NOTHING_REMEMBERED",
      reason: remembered.note ?? "No device has been chosen yet, so there is nothing to restore.",
    };
  const outcome = applyEntry(remembered.entry, profiles);
  if (outcome.kind === "REFUSED")
    return {
      showChooser: true,
      cause: "REMEMBERED_UNUSABLE",
      reason: `Could not reopen "${remembered.entry.title}". ${outcome.reason}`,
    };
  const application: Application = {
    deviceId: outcome.deviceId,
    area: outcome.area,
    profileId: outcome.profileId,
    printMode: outcome.printMode,
  };
  return {
    showChooser: false,
    cause: "RESTORED",
    reason: `Reopening ${remembered.entry.title} — the device chosen last time.`,
    application,
  };
}

/** Stores the chosen entry and whether to ask again next time. */
export async function rememberEntry(
  call: (command: string, args: Record<string, unknown>) => Promise<unknown>,
  e: DeviceEntry,
  skip: boolean,
) {
  await call("set_setting", { key: lastDeviceKey, value: e.id });
  await call("set_setting", { key: skipChooserKey, value: skip ? "true" : "false" });
}
