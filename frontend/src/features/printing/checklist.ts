// The physical checks confirmed before anything jets ink, per print path. Items the app computed
// itself may be confirmed together; those it cannot observe, or that must be read on their own,
// are flagged so that the bulk confirmation leaves them to the operator.
import type { CupsQueueInfo } from "../../api/records.gen";
import { inkSystemLabels, printModeLabels } from "../../model/jobSettings";
import type { ChecklistItem } from "../../model/pureWhite";
import type { JobSettings, Placement, Platen, PrintMode, PrinterProfile } from "../../model/records";
import type { Unit } from "../../model/units";
import { lengthText } from "../../model/units";

export type { ChecklistItem };

export const appChecked = (item: ChecklistItem): boolean => !item.undetectable && !item.mustConfirmAlone;

export type SetupFacts = {
  platen: Pick<Platen, "name" | "widthMm" | "heightMm" | "originXMm" | "originYMm">;
  placement: Placement;
  settings: Pick<
    JobSettings,
    "garmentColor" | "garmentType" | "garmentSize" | "substrate" | "objectHeightMm" | "inkOrder" | "underbase"
  >;
  mode: PrintMode;
  unit: Unit;
};

const notSpecified = (what: string) => `${what} not specified in job settings`;
const substrateText = (s: SetupFacts["settings"]) => s.substrate?.trim() || notSpecified("Substrate");
const heightKnown = (s: SetupFacts["settings"]) =>
  typeof s.objectHeightMm === "number" && Number.isFinite(s.objectHeightMm) && s.objectHeightMm > 0;

function loadedItem({ settings, mode }: SetupFacts): ChecklistItem {
  if (mode === "DTF")
    return {
      id: "loaded",
      label: "DTF transfer film loaded, printable side up",
      detail: "Film aligned to the platen origin edge",
    };
  if (mode === "UV_FLATBED")
    return {
      id: "loaded",
      label: "Correct object loaded and secured on the bed",
      detail: substrateText(settings),
    };
  const garment = [settings.garmentColor, settings.garmentType].map((p) => p?.trim()).filter(Boolean);
  const size = settings.garmentSize?.trim();
  const detail =
    garment.length || size
      ? `${garment.join(" ")}${size ? `${garment.length ? ", " : ""}size ${size}` : ""}`
      : notSpecified("Garment");
  // Which garment lies on the platen, and whether it is flat, is for the operator's eyes.
  return { id: "loaded", label: "Correct garment loaded and pressed flat", detail, undetectable: true };
}

export function baseItems(f: SetupFacts): ChecklistItem[] {
  const { platen, placement: p, unit, settings } = f;
  const len = (mm: number) => lengthText(mm, unit);
  // The app sees no platen, no head and no machine zero: those three checks are the operator's alone.
  const items: ChecklistItem[] = [
    {
      id: "platen-clear",
      undetectable: true,
      label: "Platen is clear of tools and obstructions",
      detail: `${platen.name} (${len(platen.widthMm)} × ${len(platen.heightMm)})`,
    },
    loadedItem(f),
  ];
  if (f.mode === "UV_FLATBED")
    items.push({
      id: "height",
      undetectable: true,
      label: "Print height verified — head clearance checked",
      detail: heightKnown(settings)
        ? `Object height ${len(settings.objectHeightMm!)}`
        : "Object height not set in job settings",
    });
  items.push(
    {
      id: "origin",
      undetectable: true,
      label: "Machine origin is correct for this platen",
      detail: `Platen origin ${len(platen.originXMm ?? 0)}, ${len(platen.originYMm ?? 0)} from machine zero`,
    },
    {
      id: "dimensions",
      label: "Print dimensions and position are correct",
      detail: `${len(p.widthMm)} × ${len(p.heightMm)} at (${len(p.xMm)}, ${len(p.yMm)}) on ${platen.name}`,
    },
  );
  return items;
}

export function dtfItems(f: SetupFacts): ChecklistItem[] {
  if (f.mode !== "DTF") return [];
  const items: ChecklistItem[] = [
    {
      id: "dtf-mirror",
      ...(f.placement.mirrored
        ? {
            label: "Artwork is mirrored for transfer",
            detail: "The placement is mirrored, which is what DTF needs.",
          }
        : {
            label: "ARTWORK IS NOT MIRRORED — the transfer will come out backwards",
            detail: "Mirror the artwork before printing.",
          }),
      why: "The printed side of the film goes face-down onto the garment, so an unmirrored print transfers reversed. Text reads backwards and the film cannot be recovered once the powder is on it.",
    },
  ];
  if (f.settings.underbase?.enabled)
    items.push({
      id: "dtf-ink-order",
      undetectable: true,
      ...(f.settings.inkOrder !== "COLOR_THEN_WHITE"
        ? {
            label: "THIS JOB IS SET TO WHITE FIRST — the DTG order, wrong for DTF",
            detail:
              "Change the job's ink order to colour first, white last, and set the printer preset to match. On an Epson SureColor that is White Management | Ink Order = Reverse (Color → White).",
          }
        : {
            label: "Printer is set to print COLOUR FIRST, WHITE LAST",
            detail:
              "The job is set correctly. Confirm the PRINTER's own preset matches — on an Epson SureColor that is White Management | Ink Order = Reverse (Color → White).",
          }),
      why: "The film is flipped onto the garment, so the last ink printed ends up against the fabric and the first ink printed is what people see. Printed in the DTG order, the white lands on top of the colour and hides it.",
    });
  return items;
}

export type StreamWriter = "OWN_COMPOSER" | "VENDOR_DRIVER";

export function movingBedItems(f: SetupFacts, writer: StreamWriter): ChecklistItem[] {
  const { platen, settings, unit } = f;
  const len = (mm: number) => lengthText(mm, unit);
  return [
    {
      id: "flatbed-online",
      label: "Printer panel reads ONLINE",
      detail:
        "Check the machine's own touch panel — not this app. The panel must not be showing “The printer is not online”.",
      why: "The host can neither read nor set the panel's online state, and whether that state gates printing has not been verified.",
    },
    {
      id: "flatbed-bed-position",
      ...(writer === "OWN_COMPOSER"
        ? {
            label: "Bed is in the print zone, not parked out",
            detail:
              "Position the bed under the carriage before starting. The job commands no initial feed: printing begins where the bed already is.",
          }
        : {
            label: "EXPECT THE BED TO MOVE BEFORE THE FIRST ROW — clear its travel path",
            detail:
              "Do NOT trust the parked position on this path. The vendor driver composes its own byte stream and this app cannot see or change what it commands. Clear the bed's travel path, stand clear, and watch the first print instead of assuming it starts where you left the bed.",
          }),
      why: "On this conversion the bed is the feed axis. A captured vendor stream opened with an 876-unit feed (about 62 mm of bed travel) before the first raster row and drove the media out of the print zone. This app's own composer commands no such initial feed; the vendor path's feed is still unverified.",
    },
    {
      id: "flatbed-media-secured",
      label: "Media SECURED — vacuum on, or taped down",
      detail: `${substrateText(settings)} — held flat on ${platen.name} before the bed moves.`,
      why: "A loose sheet was once dragged into the mechanism by the moving bed and jammed against the head.",
    },
    {
      id: "flatbed-print-height",
      label: "Print height set for this substrate",
      detail: heightKnown(settings)
        ? `Object height ${len(settings.objectHeightMm!)} — set the head clearance for it on the machine.`
        : "Object height not set in job settings — measure the substrate and set the head clearance on the machine.",
      why: "Head clearance is set on the machine, not by this app; a wrong height is a head strike.",
    },
    {
      id: "flatbed-overhang",
      label: "Nothing overhangs the platen edges",
      detail: `Platen ${platen.name}: ${len(platen.widthMm)} × ${len(platen.heightMm)}. Media, tape and clamps must all sit inside it.`,
      why: "The whole platen travels under the carriage; anything sticking out catches on the frame or the head.",
    },
  ].map((item) => ({ ...item, undetectable: true }));
}

function maintenanceItem(alerts: readonly string[]): ChecklistItem {
  return {
    id: "maintenance",
    label: "No maintenance alarm is active",
    detail: alerts.length ? `Active alerts: ${alerts.join("; ")}` : "No alerts reported by the printer",
  };
}

const inkDetail = (profile: PrinterProfile, mode: PrintMode) =>
  `${profile.inkSystem ? inkSystemLabels[profile.inkSystem].short : "Unknown"} ink for ${printModeLabels[mode]} mode`;

export type NativeChecklistInput = SetupFacts & {
  profile: PrinterProfile;
  adapterName: string | null;
  alerts: readonly string[];
  simulated: boolean;
  connected: boolean;
  whiteKeyOut: ChecklistItem | null;
};

export function nativeChecklist(i: NativeChecklistInput): ChecklistItem[] {
  return [
    ...(i.whiteKeyOut ? [i.whiteKeyOut] : []),
    {
      id: "printer",
      label: "Correct printer selected",
      detail: `${i.adapterName ?? "No adapter connected"} — profile: ${i.profile.name}`,
    },
    { id: "ink", label: "Correct physical ink installed", detail: inkDetail(i.profile, i.mode) },
    ...baseItems(i),
    ...dtfItems(i),
    maintenanceItem(i.alerts),
    // Hardware moves only on a real machine this app is connected to; its own composer writes the stream.
    ...(i.connected && !i.simulated ? movingBedItems(i, "OWN_COMPOSER") : []),
  ];
}

/** The queue's name, its driver when known, and its state, joined by " — ". */
export const queueText = (q: Pick<CupsQueueInfo, "name" | "driver" | "state">): string =>
  [q.name, ...(q.driver ? [q.driver] : []), q.state ? `state: ${q.state}` : "state unknown"].join(" — ");

export type SystemChecklistInput = SetupFacts & {
  profile: PrinterProfile | null;
  queue: CupsQueueInfo | null;
  ignoredSettings: number;
  alerts: readonly string[];
  connected: boolean;
  whiteKeyOut: ChecklistItem | null;
};

export function systemChecklist(i: SystemChecklistInput): ChecklistItem[] {
  const ignored =
    i.ignoredSettings === 1
      ? "1 setting on this job will be ignored — it is listed above. "
      : i.ignoredSettings > 1
        ? `${i.ignoredSettings} settings on this job will be ignored — they are listed above. `
        : "";
  return [
    ...(i.whiteKeyOut ? [i.whiteKeyOut] : []),
    {
      id: "system-not-our-rip",
      label: "This print does NOT go through the RIP",
      detail:
        "The placed artwork is rendered to an image and handed to the operating system. The vendor driver does the colour conversion, the ink split and the halftoning.",
      why: `${ignored}Nothing you set in Color Management, White Ink or Quality reaches the printer on this path.`,
    },
    {
      id: "system-no-white",
      label: "The DRIVER generates the white on this print, not the RIP",
      detail:
        "White IS laid: the ink mode and the driver's own white amount (highlight and mask) are sent from this job's underbase density. What is NOT sent is the shape of the underbase — choke, spread, gamma, alpha threshold, max/min white and black knockout all belong to a white plane the RIP computes, and the RIP does not run here.",
      why: "Expect white under the print, but not the choke and spread you set: the driver shapes its own white.",
    },
    {
      id: "system-queue",
      label: "Correct OS print queue selected",
      detail: i.queue ? queueText(i.queue) : "No queue selected yet",
      why: "The queue decides which driver receives the page and therefore which machine prints it. This app does not choose one for you.",
    },
    {
      id: "ink",
      label: "Correct physical ink installed",
      detail: i.profile
        ? inkDetail(i.profile, i.mode)
        : `This job's printer profile could not be found, so the app cannot say which chemistry ${printModeLabels[i.mode]} mode expects`,
      why: "The ink in the head is the same whichever path the bytes take: a driver cannot turn one chemistry into another.",
      undetectable: true,
    },
    ...baseItems(i),
    {
      ...(i.connected
        ? maintenanceItem(i.alerts)
        : {
            id: "maintenance",
            label: "No maintenance alarm is active",
            detail:
              "This app is not connected to the printer, so it read NO alerts — check the machine's own panel.",
            undetectable: true,
          }),
      why: "On this path the machine's own panel is the authority on alarms.",
    },
    // The vendor driver writes the stream and the bed always moves on this path.
    ...movingBedItems(i, "VENDOR_DRIVER"),
  ];
}

/** "<n> check left to confirm" / "<n> checks left to confirm", or null when all are ticked. */
export function checksLeftText(items: readonly ChecklistItem[], ticked: ReadonlySet<string>): string | null {
  const left = items.filter((i) => !ticked.has(i.id)).length;
  if (left === 0) return null;
  return `${left} ${left === 1 ? "check" : "checks"} left to confirm`;
}

/**
 * What a tick confirms: the item as the operator read it. An item re-evaluated into another text (a
 * re-measured key-out, a new alert) is a new check and is no longer ticked.
 */
export const tickKey = (item: ChecklistItem): string => `${item.id}\u0000${item.label}\u0000${item.detail}`;

/** The ids of the items whose present text was ticked. */
export const tickedIds = (items: readonly ChecklistItem[], keys: ReadonlySet<string>): Set<string> =>
  new Set(items.filter((i) => keys.has(tickKey(i))).map((i) => i.id));

/** The tick keys after ticking (on) or unticking the listed items as they read now. */
export function withTicks(
  keys: ReadonlySet<string>,
  items: readonly ChecklistItem[],
  ids: readonly string[],
  on: boolean,
): Set<string> {
  const next = new Set(keys);
  for (const item of items) {
    if (!ids.includes(item.id)) continue;
    if (on) next.add(tickKey(item));
    else next.delete(tickKey(item));
  }
  return next;
}
