// Rules of the frame around the workspaces: the launch splash, the start-up machine look, the dock,
// the command palette's matching, interface scale, panel widths and the render error details.
import { joinList } from "./text";
import { thisMachine } from "./platformText";

// --- launch splash ---------------------------------------------------------------------------
export const splashMinimumMs = 6000;
export const splashSlowMs = 20000;

export type SplashInput = {
  startupReady: boolean;
  bootTotal: number;
  bootPending: readonly string[];
  launchScanText: string | null;
  elapsedMs: number;
  openAnyway: boolean;
};

export type SplashView = {
  release: boolean;
  slow: boolean;
  caption: string;
  /** Fill width in percent when the step count is known. */
  progress: number | null;
};

export function splashView(s: SplashInput): SplashView {
  const slow = !s.startupReady && !s.openAnyway && s.elapsedMs >= splashSlowMs;
  const release = s.openAnyway || (s.startupReady && s.elapsedMs >= splashMinimumMs);
  const heldForMinimum = s.startupReady && !release;
  const done = s.bootTotal - s.bootPending.length;
  let caption: string;
  if (slow)
    caption = s.bootPending.length ? `Still waiting on ${joinList(s.bootPending)}.` : "Still starting up.";
  else if (s.launchScanText) caption = s.launchScanText;
  else if (release || heldForMinimum) caption = "Ready.";
  else if (s.bootTotal === 0) caption = "Starting up…";
  else caption = `Starting up — ${done} of ${s.bootTotal} done`;
  return { release, slow, caption, progress: s.bootTotal > 0 ? (100 * done) / s.bootTotal : null };
}

// --- the start-up look for connected machines -------------------------------------------------
export type LaunchScan =
  | { kind: "NOT_STARTED" }
  | { kind: "SCANNING" }
  | { kind: "DONE"; found: { queueCount: number; pluggedIn: readonly string[] } }
  | { kind: "UNAVAILABLE"; why: string };

export function launchScanFound(report: unknown): { queueCount: number; pluggedIn: readonly string[] } {
  const r = (report ?? {}) as { cupsQueues?: unknown; printers?: unknown };
  const queues = Array.isArray(r.cupsQueues) ? r.cupsQueues.length : 0;
  const printers = Array.isArray(r.printers)
    ? (r.printers as { name?: unknown; connection?: unknown }[])
    : [];
  return {
    queueCount: queues,
    pluggedIn: printers.filter((p) => p?.connection === "plugged-in").map((p) => String(p.name ?? "")),
  };
}

export function launchScanText(scan: LaunchScan): string | null {
  switch (scan.kind) {
    case "NOT_STARTED":
      return null;
    case "SCANNING":
      return "Looking for connected machines…";
    case "UNAVAILABLE":
      return `Could not look for machines — ${scan.why}`;
    case "DONE": {
      const { pluggedIn, queueCount } = scan.found;
      if (pluggedIn.length === 1) return `Printer plugged in: ${pluggedIn[0]}.`;
      if (pluggedIn.length > 1) return `Printers plugged in: ${pluggedIn.join(", ")}.`;
      if (queueCount === 0) return `No printers found on ${thisMachine} yet.`;
      return queueCount === 1
        ? `No printer is plugged in by USB. ${queueCount} printer is set up on ${thisMachine}.`
        : `No printer is plugged in by USB. ${queueCount} printers are set up on ${thisMachine}.`;
    }
  }
}

// --- dock -------------------------------------------------------------------------------------
export type DockItem = {
  id: string;
  label: string;
  icon: string;
  destination: string;
  focus: readonly string[];
};

export const dockItems: readonly DockItem[] = [
  { id: "design", label: "Design", icon: "design", destination: "design", focus: [] },
  { id: "garment", label: "Garment", icon: "garment", destination: "dtg", focus: ["Placement", "Garment"] },
  { id: "camera", label: "Camera", icon: "camera", destination: "camera", focus: [] },
  { id: "ai", label: "AI Studio", icon: "ai", destination: "ai", focus: [] },
  { id: "print", label: "Print", icon: "print", destination: "dtg", focus: [] },
  { id: "dtf", label: "DTF", icon: "dtf", destination: "dtf", focus: [] },
  { id: "uv", label: "UV", icon: "uv", destination: "uv", focus: [] },
  { id: "sublimation", label: "Sublimation", icon: "print", destination: "sublimation", focus: [] },
  { id: "cut", label: "Cut", icon: "cut", destination: "cut", focus: [] },
  { id: "laser", label: "Laser", icon: "laser", destination: "laser", focus: [] },
  { id: "3d", label: "3D", icon: "threeD", destination: "3d", focus: [] },
  { id: "stitch", label: "Embroidery", icon: "embroidery", destination: "stitch", focus: [] },
  { id: "production", label: "Production", icon: "production", destination: "operate", focus: [] },
  { id: "business", label: "Business", icon: "business", destination: "overview", focus: [] },
];
export const dockItemIds: readonly string[] = dockItems.map((i) => i.id);
export const isDockItemId = (v: unknown): v is string => typeof v === "string" && dockItemIds.includes(v);

/** Visible dock items: those not hidden, in the stored order, the rest after in default order. */
export function dockOrder(order: readonly string[], hidden: readonly string[]): DockItem[] {
  const rank = (id: string) => {
    const i = order.indexOf(id);
    return i < 0 ? order.length + dockItemIds.indexOf(id) : i;
  };
  return dockItems.filter((i) => !hidden.includes(i.id)).sort((a, b) => rank(a.id) - rank(b.id));
}

/** The full order after swapping an item with its neighbour `step` places away; null when out of range. */
export function movedDockOrder(order: readonly string[], id: string, step: number): string[] | null {
  const full = dockItems
    .map((i) => i.id)
    .sort((a, b) => {
      const ia = order.indexOf(a);
      const ib = order.indexOf(b);
      return (
        (ia < 0 ? order.length + dockItemIds.indexOf(a) : ia) -
        (ib < 0 ? order.length + dockItemIds.indexOf(b) : ib)
      );
    });
  const at = full.indexOf(id);
  const to = at + step;
  if (at < 0 || to < 0 || to >= full.length) return null;
  [full[at], full[to]] = [full[to]!, full[at]!];
  return full;
}

/** Reads a stored JSON list of ids: non-texts, unknown ids and repeats are dropped. */
export function readIdList(text: string | null, known: (id: string) => boolean): string[] {
  if (text === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const out: string[] = [];
  for (const v of parsed) if (typeof v === "string" && known(v) && !out.includes(v)) out.push(v);
  return out;
}

export const recentLimit = 6;
export const withRecent = (recents: readonly string[], id: string): string[] =>
  [id, ...recents.filter((r) => r !== id)].slice(0, recentLimit);

// --- command palette --------------------------------------------------------------------------
export type PaletteEntry = {
  id: string;
  label: string;
  hint?: string;
  keywords: readonly string[];
  group: string;
};

/** Every query word must occur; entries whose label starts with the query, or has a word starting with its first word, come first. */
export function matchPalette<T extends PaletteEntry>(entries: readonly T[], rawQuery: string): T[] {
  const query = rawQuery.trim().toLowerCase();
  if (!query) return [...entries];
  const words = query.split(/\s+/);
  const matching = entries.filter((e) => {
    const hay = [e.label, e.hint ?? "", ...e.keywords].join(" ").toLowerCase();
    return words.every((w) => hay.includes(w));
  });
  const strong = (e: T) => {
    const label = e.label.toLowerCase();
    return label.startsWith(query) || label.split(/\s+/).some((w) => w.startsWith(words[0]!));
  };
  return [...matching.filter(strong), ...matching.filter((e) => !strong(e))];
}

// --- interface scale --------------------------------------------------------------------------
export const interfaceScales = ["0.9", "1", "1.1", "1.25", "1.5"] as const;
export type InterfaceScale = (typeof interfaceScales)[number];
export const interfaceScaleLabels: Record<InterfaceScale, string> = {
  "0.9": "Smaller (90%)",
  "1": "Standard (100%)",
  "1.1": "Larger (110%)",
  "1.25": "Large (125%)",
  "1.5": "Largest (150%)",
};
export const isInterfaceScale = (v: unknown): v is InterfaceScale =>
  interfaceScales.includes(v as InterfaceScale);

export function steppedScale(scale: InterfaceScale, step: 1 | -1 | 0): InterfaceScale {
  if (step === 0) return "1";
  const i = interfaceScales.indexOf(scale) + step;
  return interfaceScales[Math.max(0, Math.min(interfaceScales.length - 1, i))]!;
}

// --- panel widths -----------------------------------------------------------------------------
export type PanelName = "sidebar" | "inspector";
export const panelRanges: Record<PanelName, { min: number; max: number; default: number }> = {
  sidebar: { min: 200, max: 640, default: 264 },
  inspector: { min: 260, max: 560, default: 304 },
};
const canvasMinimum = 480;

export function clampPanelWidth(panel: PanelName, width: unknown): number {
  const r = panelRanges[panel];
  if (typeof width !== "number" || !Number.isFinite(width)) return r.default;
  return Math.round(Math.min(r.max, Math.max(r.min, width)));
}

/** A panel's width in a window: clamped, then limited so the canvas keeps 480 px, never below the minimum. */
export function fitPanelWidth(
  panel: PanelName,
  stored: unknown,
  availableWidth: number,
  otherWidth: number,
): number {
  const clamped = clampPanelWidth(panel, stored);
  if (!(availableWidth > 0)) return clamped;
  const room = Math.floor(availableWidth - otherWidth - canvasMinimum);
  return Math.max(panelRanges[panel].min, Math.min(clamped, room));
}

export function panelLayout(args: {
  windowWidth: number;
  dockCollapsed: boolean;
  floatingLibrary: boolean;
  sidebar: number;
  inspector: number;
}): { dockWidth: number; sidebarWidth: number; inspectorWidth: number } {
  const dockWidth = args.dockCollapsed ? 60 : 84;
  const available = args.windowWidth - dockWidth;
  if (args.floatingLibrary) {
    return {
      dockWidth,
      sidebarWidth: 0,
      inspectorWidth: fitPanelWidth("inspector", args.inspector, available, 200),
    };
  }
  const sidebarWidth = fitPanelWidth("sidebar", args.sidebar, available, panelRanges.inspector.min);
  return {
    dockWidth,
    sidebarWidth,
    inspectorWidth: fitPanelWidth("inspector", args.inspector, available, sidebarWidth),
  };
}

// --- render error screen ----------------------------------------------------------------------
/** The error's name and message with addresses and absolute paths replaced. */
export function renderErrorDetails(error: unknown): string {
  let text: string;
  if (error === null || error === undefined) text = "Unknown error";
  else if (error instanceof Error) text = `${error.name}: ${error.message}`;
  else text = String(error);
  return text
    .replace(/[A-Za-z]+:\/\/[^\s'")]*/g, "[path removed]")
    .replace(/(^|[\s(="'])(~\/|\/|[A-Za-z]:\\)[^\s:,()'"]*/g, "$1[path removed]");
}

// --- inspector sections -----------------------------------------------------------------------
const simpleOpenSections = ["Printer", "Placement", "Size & position", "Garment", "DTF Film", "UV Substrate"];

/** Whether a section starts open: in Simple mode only the everyday ones, otherwise as its caller says. */
export const sectionDefaultOpen = (title: string, userMode: string, callerDefault = true): boolean =>
  userMode === "SIMPLE" ? simpleOpenSections.includes(title) : callerDefault;
