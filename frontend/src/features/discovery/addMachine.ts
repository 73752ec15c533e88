// Recording a machine the shop owns as a printer profile: what the operator states is kept as
// declared, the bed comes only from a catalogue entry the name matches unambiguously.
import type {
  CupsQueueInfo,
  InkChannel,
  InkRole,
  InkSystem,
  PrintMode,
  PrinterProfileData,
} from "../../api/records.gen";
import type { LineupEntry } from "../operate";
import { lineup, pairProfile } from "../operate";

export const inkSystemLabels: Record<InkSystem, string> = {
  DTG_TEXTILE: "DTG textile ink",
  DTF_PIGMENT: "DTF pigment ink",
  UV: "UV ink",
  CUSTOM: "Something else",
};

export const modeLabels: Record<PrintMode, string> = {
  DTG: "Direct to garment",
  DTF: "Direct to film",
  UV_FLATBED: "UV flatbed",
};
export const modeOrder: readonly PrintMode[] = ["DTG", "DTF", "UV_FLATBED"];

export type MachineForm = {
  name: string;
  inkSystem: InkSystem;
  modes: PrintMode[];
  queue: CupsQueueInfo | null;
};

export function modesFor(ink: InkSystem): PrintMode[] {
  return { DTG_TEXTILE: ["DTG"], DTF_PIGMENT: ["DTF"], UV: ["UV_FLATBED"], CUSTOM: [] }[ink] as PrintMode[];
}

export function channelsFor(ink: InkSystem): InkChannel[] {
  const roles: InkRole[] =
    ink === "UV"
      ? ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "VARNISH"]
      : ink === "CUSTOM"
        ? ["UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"]
        : ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "WHITE2"];
  return roles.map((role, slot): InkChannel => ({ slot, role, mappingState: "UNVERIFIED" }));
}

/** The form a queue (or nothing, by hand) starts. */
export function startForm(queue: CupsQueueInfo | null): MachineForm {
  return {
    name: queue ? queue.name.replace(/_/g, " ") : "",
    inkSystem: "DTG_TEXTILE",
    modes: ["DTG"],
    queue,
  };
}

export function machineSlug(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/α/g, "-alpha")
    .replace(/β/g, "-beta")
    .replace(/\+/g, "-plus")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "machine";
}

export function uniqueSlug(slug: string, taken: readonly string[]): string {
  const ids = new Set(taken);
  if (!ids.has(slug)) return slug;
  for (let n = 2; n <= 999; n++) if (!ids.has(`${slug}-${n}`)) return `${slug}-${n}`;
  return `${slug}-${taken.length + 1}`;
}

export type Problem = { field: "NAME" | "MODES"; text: string };

export function formProblems(
  form: MachineForm,
  profiles: readonly Pick<PrinterProfileData, "name">[],
): Problem[] {
  const problems: Problem[] = [];
  const name = form.name.trim();
  if (!name)
    problems.push({
      field: "NAME",
      text: "Give the machine a name — it is the only thing the printer picker shows.",
    });
  else if (profiles.some((p) => p.name.trim().toLowerCase() === name.toLowerCase()))
    problems.push({
      field: "NAME",
      text: `You already have a machine called "${name}". Two identical names in the picker cannot be told apart.`,
    });
  if (form.modes.length === 0)
    problems.push({
      field: "MODES",
      text: "Choose at least one print mode. Nothing in a print queue says what a machine prints, so this has to come from you.",
    });
  return problems;
}

export type CatalogueBed = {
  widthMm: number;
  heightMm: number;
  model: string;
  source: string;
  rollCaveat: string | null;
};

const rollWord = /\brolls?\b/i;
const notRoll = ["no roll feed", "roll not listed", "sheet-fed only"];

/** The bed a catalogue entry publishes, or null when it publishes no usable width. */
export function catalogueBed(entry: LineupEntry): CatalogueBed | null {
  const usable = <T>(f: LineupEntry["workArea"] | LineupEntry["maxMediaWidthMm"]) =>
    f && f.known && f.from === "VENDOR_DOC" && f.source
      ? (f as unknown as { value: T; source: string; caveat?: string })
      : null;
  const area = usable<{ widthMm: number; heightMm: number }>(entry.workArea);
  const media = usable<number>(entry.maxMediaWidthMm);
  const width = media ? media.value : area ? area.value.widthMm : 0;
  if (!(width > 0)) return null;
  const caveat = media?.caveat ?? "";
  const roll =
    media !== null && rollWord.test(caveat) && !notRoll.some((n) => caveat.toLowerCase().includes(n))
      ? caveat
      : null;
  const height = !roll && area && area.value.heightMm > 0 ? area.value.heightMm : 0;
  return {
    widthMm: width,
    heightMm: height,
    model: `${entry.manufacturer} ${entry.model}`,
    source: (media ?? area)!.source,
    rollCaveat: roll,
  };
}

/** The catalogue bed of the one entry the name matches, else null. */
export function bedForName(name: string, entries: readonly LineupEntry[] = lineup): CatalogueBed | null {
  const entry = name.trim() ? pairProfile({ id: "", name: name.trim() }, entries) : null;
  return entry ? catalogueBed(entry) : null;
}

export function bedWording(bed: CatalogueBed): string {
  const head = `${Math.round(bed.widthMm)} mm wide`;
  if (bed.heightMm > 0) return `${head} × ${Math.round(bed.heightMm)} mm`;
  return bed.rollCaveat
    ? `${head}, roll feed published (roll: width only)`
    : `${head}, no length published (roll: width only)`;
}

const oneDecimal = (mm: number) => String(Math.round(mm * 10) / 10);

export function provenanceText(form: MachineForm, bed: CatalogueBed | null, nowIso: string): string {
  const q = form.queue;
  const origin = q
    ? `Discovered as the CUPS print queue "${q.name}" (${q.deviceUri}${q.driver ? `, driver "${q.driver}"` : ""}). That URI records how the queue was added and is NOT evidence the printer was attached at the time.`
    : "Added by hand; no print queue was involved.";
  const declared = `DECLARED BY THE OPERATOR, not detected: ink system ${form.inkSystem}, print modes ${form.modes.join(", ")}. Nothing in a print queue states what ink is loaded or what a machine prints.`;
  let bedText: string;
  if (!bed)
    bedText =
      'NOT ESTABLISHED: the bed has not been measured (stored as 0 × 0, which is how this app records "unknown" — record it from the Printer panel once you have a tape on it). ';
  else {
    const heightPart =
      bed.heightMm > 0
        ? `${oneDecimal(bed.heightMm)} mm`
        : bed.rollCaveat
          ? `0 mm (the vendor publishes a roll feed — "${bed.rollCaveat}" — and a roll has no fixed length, so a roll job is checked on width only; any largest cut-sheet size is in the catalogue row, record it as the length only if this unit is used sheet-fed)`
          : '0 mm (no length is published; 0 is how this app records "unknown", and a roll job is checked on width only)';
    bedText = `BED FROM THE VENDOR'S PUBLISHED DATA SHEET, not measured on this unit: the name matched exactly one catalogue row, ${bed.model}, so the bed is ${oneDecimal(bed.widthMm)} × ${heightPart}. Source: ${bed.source}. A converted or different unit may differ — measure and record it from the Printer panel. `;
  }
  const channels =
    "NOT ESTABLISHED: the channel map. The channel role SET follows from the declared ink system; the role ORDER follows from nothing, so every slot is UNVERIFIED until the channel-map ladder is run and a person reads the sheet.";
  return [`${nowIso.slice(0, 10)}: added by the operator. ${origin}`, declared, bedText + channels].join(
    "\n\n",
  );
}

export function machineProfile(
  form: MachineForm,
  existingIds: readonly string[],
  nowIso: string,
  bed: CatalogueBed | null = bedForName(form.name),
): PrinterProfileData {
  const driver = form.queue?.driver;
  return {
    id: uniqueSlug(machineSlug(form.name), existingIds),
    name: form.name.trim(),
    printerType: `${form.inkSystem} — declared by the operator`,
    baseEngine: driver
      ? `Not established. The CUPS driver is "${driver}", which names the driver, not the engine.`
      : "Not established.",
    connection: form.queue?.deviceUri ?? "Not connected through this app.",
    bedWidthMm: bed?.widthMm ?? 0,
    bedHeightMm: bed?.heightMm ?? 0,
    inkSystem: form.inkSystem,
    channels: channelsFor(form.inkSystem),
    supportedModes: form.modes,
    notes: provenanceText(form, bed, nowIso),
    builtin: false,
  };
}

export function addedNotice(name: string, bed: CatalogueBed | null): string {
  return bed
    ? `Added "${name}". Its bed is ${bed.model}'s published size (${bedWording(bed)}), not a measurement of this unit; its channel map is unverified.`
    : `Added "${name}". Its bed has not been measured and its channel map is unverified — both are recorded as unknown rather than guessed, and both can be filled in from the Printer panel.`;
}

/** A queue some profile already records by its device URI. */
export const queueAdded = (
  queue: CupsQueueInfo,
  profiles: readonly Pick<PrinterProfileData, "connection">[],
) => profiles.some((p) => p.connection === queue.deviceUri);
