// The places the user can work in: areas, the fourteen destinations, their search and which one is
// current. Screens open a destination by id; the area in the store decides what is shown.
import type { PrintMode } from "./records";
import { thisMachine } from "./platformText";

export const areas = [
  "HOME",
  "CREATE",
  "PRINT",
  "SUBLIMATION",
  "LASER",
  "CRICUT",
  "THREE_D",
  "EMBROIDERY",
  "CAMERA",
  "AI_STUDIO",
  "OPERATE",
] as const;
export type Area = (typeof areas)[number];
export const isArea = (v: unknown): v is Area => areas.includes(v as Area);

export const userModes = ["SIMPLE", "PRO", "TECHNICIAN"] as const;
export type UserMode = (typeof userModes)[number];
export const userModeLabels: Record<UserMode, string> = {
  SIMPLE: "Simple",
  PRO: "Pro",
  TECHNICIAN: "Technician",
};
export const isUserMode = (v: unknown): v is UserMode => userModes.includes(v as UserMode);

export type WorkspaceGroup = "DESIGN" | "RIP" | "PRODUCTION" | "BUSINESS";
export const groupInfo: Record<WorkspaceGroup, { label: string; description: string }> = {
  DESIGN: { label: "Design & prepare", description: "Create, repair and position artwork for production." },
  RIP: { label: "RIP & print", description: "Prepare output for ink-based production." },
  PRODUCTION: { label: "Production", description: "Machine-specific workspaces and job control." },
  BUSINESS: { label: "Business", description: "Shop activity, customers, costs and records." },
};

export type SupportLevel =
  "IMPLEMENTED" | "FILE_PREP" | "READER" | "UNVERIFIED" | "EXPERIMENTAL" | "COMING_SOON" | "DISABLED";
export const supportLabels: Record<SupportLevel, string> = {
  IMPLEMENTED: "Implemented",
  FILE_PREP: "File preparation",
  READER: "Reader only",
  UNVERIFIED: "Hardware unverified",
  EXPERIMENTAL: "Experimental",
  COMING_SOON: "Coming soon",
  DISABLED: "Disabled",
};

export type CreateMode = "DESIGN" | "PREPARE";

export type WorkspaceDestination = {
  id: string;
  group: WorkspaceGroup;
  label: string;
  shortName: string;
  tagline: string;
  icon: string;
  description: string;
  area: Area;
  printMode?: PrintMode;
  createMode?: CreateMode;
  support: SupportLevel;
  keywords: readonly string[];
};

const d = (
  id: string,
  group: WorkspaceGroup,
  label: string,
  shortName: string,
  tagline: string,
  icon: string,
  area: Area,
  support: SupportLevel,
  description: string,
  keywords: string,
  extra: Partial<WorkspaceDestination> = {},
): WorkspaceDestination => ({
  id,
  group,
  label,
  shortName,
  tagline,
  icon,
  area,
  support,
  description,
  keywords: keywords.split(", "),
  ...extra,
});

export const destinations: readonly WorkspaceDestination[] = [
  d(
    "design",
    "DESIGN",
    "Redozu Vizera",
    "Design",
    "Create artwork",
    "design",
    "CREATE",
    "IMPLEMENTED",
    "Editable artwork, text, shapes, brushes and templates.",
    "create, artwork, text, vector, layers, brush, template",
    { createMode: "DESIGN" },
  ),
  d(
    "prepare",
    "DESIGN",
    "Print Lab",
    "Print Lab",
    "Production-ready artwork",
    "printLab",
    "CREATE",
    "IMPLEMENTED",
    "Inspect, clean, upscale and make artwork production-ready.",
    "prepare, cleanup, background, upscale, ai, resolution, dpi",
    { createMode: "PREPARE" },
  ),
  d(
    "camera",
    "DESIGN",
    "Platen Camera",
    "Camera",
    "Live platen view",
    "camera",
    "CAMERA",
    "IMPLEMENTED",
    "Calibrate a live view and position artwork over the real platen.",
    "aps, positioning, webcam, alignment, platen",
  ),
  d(
    "ai",
    "DESIGN",
    "AI Studio",
    "AI",
    "Design with AI",
    "ai",
    "AI_STUDIO",
    "EXPERIMENTAL",
    `Type a design idea and print the image the AI makes. Free on ${thisMachine}, or with your own OpenAI key.`,
    "ai, generate, flux, openai, prompt, idea, rescue",
  ),
  d(
    "dtg",
    "RIP",
    "DTG Studio",
    "DTG",
    "Garment printing",
    "print",
    "PRINT",
    "IMPLEMENTED",
    "Garment placement, color, white ink settings and DTG output.",
    "garment, shirt, tee, rip, print, white, underbase, gt-3, brother",
    { printMode: "DTG" },
  ),
  d(
    "dtf",
    "RIP",
    "DTF Studio",
    "DTF",
    "Film transfers",
    "dtf",
    "PRINT",
    "UNVERIFIED",
    "Mirrored film-transfer preparation and gang-sheet production.",
    "film, transfer, gang sheet, nesting",
    { printMode: "DTF" },
  ),
  d(
    "uv",
    "RIP",
    "UV Studio",
    "UV",
    "Rigid-object printing",
    "uv",
    "PRINT",
    "UNVERIFIED",
    "Flatbed artwork preparation for rigid-object printing.",
    "flatbed, rigid, object, varnish",
    { printMode: "UV_FLATBED" },
  ),
  d(
    "sublimation",
    "RIP",
    "Sublimation Studio",
    "Sublimation",
    "Transfer printing",
    "print",
    "SUBLIMATION",
    "FILE_PREP",
    "Prepare mirrored transfer sheets, product previews and pressed-result orientation.",
    "dye, transfer, paper, mug, pressed, mirror",
  ),
  d(
    "operate",
    "PRODUCTION",
    "Production Center",
    "Production",
    "Jobs & machines",
    "production",
    "OPERATE",
    "IMPLEMENTED",
    "Review machines, queues, jobs, history and maintenance records.",
    "queue, jobs, history, maintenance, machines, ink",
  ),
  d(
    "laser",
    "PRODUCTION",
    "Laser Studio",
    "Laser",
    "Engrave & cut",
    "laser",
    "LASER",
    "UNVERIFIED",
    "Prepare, simulate and validate engraving or cutting jobs.",
    "engrave, engraving, cutting, gcode, acmer, diode",
  ),
  d(
    "cut",
    "PRODUCTION",
    "Cut Studio",
    "Cut",
    "Craft & vinyl files",
    "cut",
    "CRICUT",
    "FILE_PREP",
    "Prepare Cricut-compatible craft and vinyl files without claiming device control.",
    "cricut, vinyl, craft, cutter, svg, weed",
  ),
  d(
    "3d",
    "PRODUCTION",
    "3D Workspace",
    "3D",
    "Build plate & STL export",
    "threeD",
    "THREE_D",
    "FILE_PREP",
    "Arrange STL, OBJ or 3MF models on a printer's plate, check fit and overhangs, export one STL for your slicer, check its G-code and print it under supervision on the Virtual Super Racer or, as a supervised test, on a real printer. No slicing.",
    "stl, mesh, gcode, filament, resin",
  ),
  d(
    "stitch",
    "PRODUCTION",
    "Embroidery",
    "Embroidery",
    "Stitch file reader",
    "embroidery",
    "EMBROIDERY",
    "READER",
    "Read stitch counts, color changes and design size from stitch files.",
    "dst, stitch, hoop, thread",
  ),
  d(
    "overview",
    "BUSINESS",
    "Shop Overview",
    "Business",
    "Shop activity",
    "business",
    "HOME",
    "IMPLEMENTED",
    "See production attention, costs, materials and shop activity.",
    "home, orders, customers, costs, dashboard, today",
  ),
];

export const destinationIds: readonly string[] = destinations.map((x) => x.id);
export const isDestinationId = (v: unknown): v is string =>
  typeof v === "string" && destinationIds.includes(v);
export const findDestination = (id: string): WorkspaceDestination | undefined =>
  destinations.find((x) => x.id === id);

/** The one entry that stands for both faces of the design workspace while the area is CREATE. */
export const mergedCreate: WorkspaceDestination = {
  ...destinations[0]!,
  id: "create",
  label: "Design & Prepare",
  shortName: "Design",
  tagline: "Create & prepare artwork",
  description: "Create artwork or make imported artwork production-ready.",
  createMode: undefined,
};

export function currentDestination(area: Area, printMode: PrintMode): WorkspaceDestination {
  if (area === "CREATE") return mergedCreate;
  if (area === "PRINT") {
    const studio = destinations.find((x) => x.area === "PRINT" && x.printMode === printMode);
    if (studio) return studio;
  }
  return destinations.find((x) => x.area === area) ?? destinations[0]!;
}

export const isCurrent = (dest: WorkspaceDestination, current: WorkspaceDestination): boolean =>
  dest.id === current.id || (current.id === "create" && dest.area === "CREATE");

/**
 * The destinations that hold every word of the query, those whose name holds them first, then those
 * whose keywords do, then the rest (a word found only in a description or a group).
 */
export function searchDestinations(query: string): WorkspaceDestination[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...destinations];
  const holds = (texts: readonly string[]) => {
    const hay = texts.join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  };
  const rank = (x: WorkspaceDestination) =>
    holds([x.label, x.shortName]) ? 0 : holds([x.label, x.shortName, ...x.keywords]) ? 1 : 2;
  return destinations
    .filter((x) =>
      holds([
        x.label,
        x.shortName,
        x.description,
        groupInfo[x.group].label,
        supportLabels[x.support],
        ...x.keywords,
      ]),
    )
    .map((x, i) => ({ x, i, r: rank(x) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map(({ x }) => x);
}
