// What the device and workflow chooser shows of the device list: its entries with their badges and
// capability chips, the categories and their layout, the entry search and the machines of the line-up
// each category stands for. Pure: nothing here reads the store or talks to the back end.
import type { DeviceArt, DeviceEntry, DeviceGroupId } from "../../model/deviceList";
import { deviceGroups, groupedEntries, hardwareSpecificIds } from "../../model/deviceList";
import type { DeviceArtKind } from "../../components/DeviceArt";
import type { LineupEntry, SupportLevel, Verification, WorkspaceFamily } from "../operate";
import { lineup, searchLineup, supportInfo, verificationInfo } from "../operate";
import type { ResearchCategory } from "./research";

export type ChooserAvailability =
  "AVAILABLE" | "PREVIEW" | "SIMULATION_ONLY" | "UNVERIFIED" | "NOT_IMPLEMENTED" | "DISABLED";
export type BadgeTone = "implemented" | "caution" | "simulation" | "inert";

export const badges: Record<ChooserAvailability, { label: string; tone: BadgeTone; selectable: boolean }> = {
  AVAILABLE: { label: "Tested with Quorvex", tone: "implemented", selectable: true },
  PREVIEW: { label: "Preview", tone: "caution", selectable: true },
  SIMULATION_ONLY: { label: "Practice only (simulation)", tone: "simulation", selectable: true },
  UNVERIFIED: { label: "Not tested yet", tone: "caution", selectable: true },
  NOT_IMPLEMENTED: { label: "Not built yet", tone: "inert", selectable: false },
  DISABLED: { label: "Unavailable", tone: "inert", selectable: false },
};
export const toneIcons: Record<BadgeTone, string> = {
  implemented: "check",
  caution: "triangle",
  simulation: "simulation",
  inert: "unknown",
};
export const noReasonText = "Not available in this build. No reason was recorded for this entry.";

export type ChooserGroup = { id: DeviceGroupId; title: string; blurb: string };

export type ChooserEntry = {
  id: string;
  title: string;
  summary: string;
  availability: ChooserAvailability;
  art: DeviceArt;
  supportLevel: SupportLevel | null;
  verification: Verification | null;
  group: ChooserGroup;
  /** Why it cannot be chosen; only for an entry that cannot be. */
  reason: string | null;
  note: string;
  technical: string | null;
  quickStart: boolean;
  selectable: boolean;
};

const implementationAvailability = {
  WIRED: "AVAILABLE",
  UNVERIFIED: "UNVERIFIED",
  ABSENT: "NOT_IMPLEMENTED",
} as const;

export function chooserEntry(d: DeviceEntry): ChooserEntry {
  const quickStart = hardwareSpecificIds.has(d.id);
  const group = deviceGroups.find((g) => g.id === d.group)!;
  const noMachine = d.group === "NO_MACHINE";
  const selectable = d.availability.kind === "AVAILABLE";
  return {
    id: d.id,
    title: !quickStart && d.deviceLabel ? `${d.title} · ${d.deviceLabel}` : d.title,
    summary: d.summary,
    availability: implementationAvailability[d.implementation],
    art: d.art,
    supportLevel: noMachine ? null : d.supportLevel,
    verification: noMachine ? null : d.verification,
    group,
    reason: d.availability.kind === "AVAILABLE" ? null : d.availability.reason || null,
    note: d.note,
    technical: d.technical ?? null,
    quickStart,
    selectable,
  };
}

/** The text shown on an entry that cannot be chosen. */
export const unselectableText = (e: ChooserEntry): string | null =>
  e.selectable ? null : (e.reason ?? noReasonText);

/** The radio's name: group, entry and what its badge says. */
export const entryLabel = (e: ChooserEntry) =>
  `${e.group.title}: ${e.title} — ${badges[e.availability].label}`;

// ---- Capability chips ----

export const chipWording: Record<SupportLevel, string> = {
  PHYSICALLY_VERIFIED: "Tested on a real machine",
  DIRECT_CONTROL: "Quorvex runs the machine directly",
  DRIVER_BRIDGE: "Uses your printer's driver",
  EXTERNAL_APP_HANDOFF: "Finishes in the maker's own app",
  FILE_PREP: "File preparation only",
  EXPORT_ONLY: "File preparation only",
  PROFILE_ONLY: "Known model — not set up yet",
  CATALOG_ONLY: "Listed only",
};

export type Chip = {
  text: string;
  style: "verified" | "absent" | "neutral";
  icon: "check" | "unknown" | "triangle" | "file";
  title: string;
};

/** A route that sends to a machine counts as untested until something here has confirmed it. */
export const untested = (level: SupportLevel, verification: Verification | null) =>
  (level === "DRIVER_BRIDGE" || level === "DIRECT_CONTROL") &&
  verification !== "VERIFIED" &&
  verification !== "PARTIALLY_VERIFIED";

export function capabilityChip(
  level: SupportLevel,
  verification: Verification | null,
  inCard: boolean,
): Chip {
  const flagged = !inCard && untested(level, verification);
  const style =
    level === "PHYSICALLY_VERIFIED"
      ? "verified"
      : supportInfo[level].tone === "absent"
        ? "absent"
        : "neutral";
  const icon =
    level === "PHYSICALLY_VERIFIED"
      ? "check"
      : flagged
        ? "triangle"
        : style === "absent"
          ? "unknown"
          : "file";
  const levelText = `${supportInfo[level].label}: ${supportInfo[level].meaning}`;
  const title = verification
    ? `${levelText} ${verificationInfo[verification].label}: ${verificationInfo[verification].meaning}`
    : levelText;
  return { text: `${chipWording[level]}${flagged ? " — not tested yet" : ""}`, style, icon, title };
}

// ---- Groups, categories and art ----

export const groupFamilies: Record<DeviceGroupId, WorkspaceFamily[]> = {
  GARMENT: ["DTG"],
  FILM: ["DTF"],
  UV: ["UV"],
  SUBLIMATION: ["SUBLIMATION"],
  PRINT_CUT: ["PRINT_AND_CUT"],
  CUT: ["LASER"],
  VINYL: ["VINYL_CUTTING", "PRINT_AND_CUT"],
  THREE_D: ["THREE_D_FDM", "THREE_D_RESIN"],
  EMBROIDERY: ["EMBROIDERY"],
  NO_MACHINE: [],
};

export const groupResearch: Record<DeviceGroupId, ResearchCategory[]> = {
  GARMENT: ["DTG"],
  FILM: ["DTF"],
  UV: ["UV Flatbed", "UV DTF"],
  SUBLIMATION: ["Sublimation"],
  PRINT_CUT: ["Print & Cut"],
  CUT: ["Laser"],
  VINYL: ["Vinyl Cut", "Print & Cut"],
  THREE_D: ["3D FDM", "3D Resin"],
  EMBROIDERY: ["Embroidery"],
  NO_MACHINE: [],
};

/** The line-up's machines a group stands for (its recognised devices). */
export const recognisedDevices = (
  group: DeviceGroupId,
  entries: readonly LineupEntry[] = lineup,
): LineupEntry[] => entries.filter((e) => groupFamilies[group].includes(e.workspaceFamily));

/** Up to 24 line-up machines matching the query, within the families of the open group or all. */
export function catalogueMatches(query: string, group: DeviceGroupId | null): LineupEntry[] {
  if (query.trim().length < 2) return [];
  const within = group ? recognisedDevices(group) : lineup;
  return searchLineup(query, within).slice(0, 24);
}

export const artKinds: Record<DeviceArt, DeviceArtKind> = {
  DTG_PRINTER: "garment",
  DTF_PRINTER: "film",
  FLATBED: "flatbed",
  LASER: "laser",
  CUTTER: "cutter",
  EMBROIDERY: "embroidery",
  THREE_D: "threeD",
  DESIGN: "design",
  QUEUE: "queue",
};

export type Category = { group: ChooserGroup; entries: ChooserEntry[] };

/**
 * One category per group, the groups in their display order and each one's entries in list order.
 * (Runs of the plain list order would show a group twice once a shop's own machine is offered
 * between the general entries.)
 */
export function categoriesOf(offered: readonly DeviceEntry[]): Category[] {
  return groupedEntries(offered).map(({ entries }) => {
    const items = entries.map(chooserEntry);
    return { group: items[0]!.group, entries: items };
  });
}

/** "<n> recognized devices" for a group with line-up machines, else "<n> workspace<s>". */
export function categoryCount(category: Category): string {
  const devices = recognisedDevices(category.group.id).length;
  if (devices > 0) return `${devices} recognized devices`;
  const n = category.entries.length;
  return `${n} workspace${n === 1 ? "" : "s"}`;
}

/**
 * Columns of the category grid: the most, from 5 (2 when narrow) down to 2, that leave no card alone
 * in the last row; the most when every count would.
 */
export function gridColumns(cards: number, narrow: boolean): number {
  const most = narrow ? 2 : 5;
  for (let c = most; c >= 2; c--) if (cards % c !== 1) return c;
  return most;
}

/** Every lower-case word of the query occurs in the entry's title, summary and group title. */
export function matchesEntry(e: ChooserEntry, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const text = `${e.title} ${e.summary} ${e.group.title}`.toLowerCase();
  return words.every((w) => text.includes(w));
}

export const countText = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;
