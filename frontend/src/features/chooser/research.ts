// The researched machine list: machines looked at as candidates for this app, none of them tested,
// with the pure functions that filter it, pair a row with the machine line-up and say which steps
// of the support ladder this app really offers for it. Nothing here talks to a device.
import type { LineupEntry } from "../operate";
import type { SupportRequest } from "../../model/supportRequest";

export const researchCategories = [
  "DTG",
  "DTF",
  "UV Flatbed",
  "UV DTF",
  "Sublimation",
  "Wide Format",
  "Print & Cut",
  "Laser",
  "3D FDM",
  "3D Resin",
  "Vinyl Cut",
  "Embroidery",
] as const;
export type ResearchCategory = (typeof researchCategories)[number];
export type Priority = "P0" | "P1" | "P2" | "P3";

export type ResearchRow = {
  id: string;
  category: ResearchCategory;
  brand: string;
  model: string;
  priority: Priority;
  /** Whether the maker still sells it; none is recorded for the rows of this build. */
  lifecycle?: string;
  /** The maker's product page; none is recorded for the rows of this build. */
  source?: string;
};

type Row = [number: string, brand: string, model: string, priority?: Priority];

// By category: number after "qv-", brand, model and the priority when it is not P1.
const table: Record<ResearchCategory, Row[]> = {
  DTG: [
    ["0001", "Brother", "GT-341", "P2"],
    ["0002", "Brother", "GT-361", "P0"],
    ["0003", "Brother", "GT-381", "P2"],
    ["0004", "Brother", "GTX"],
    ["0005", "Brother", "GTXpro"],
    ["0006", "Brother", "GTXpro B"],
    ["0007", "Epson", "SureColor F1070"],
    ["0008", "Epson", "SureColor F2270"],
    ["0009", "Epson", "SureColor F3070"],
    ["0010", "Ricoh", "Ri 100"],
    ["0011", "Ricoh", "Ri 1000"],
    ["0012", "Ricoh", "Ri 1000X"],
    ["0013", "Ricoh", "Ri 2000"],
    ["0014", "Ricoh", "Ri 4000"],
  ],
  DTF: [
    ["0015", "Epson", "SureColor G6070"],
    ["0016", "Epson", "SureColor G9070"],
    ["0017", "Roland", "VersaSTUDIO BY-20"],
    ["0018", "Roland", "VersaSTUDIO BY2-20"],
    ["0019", "Roland", "TY-300i"],
    ["0020", "Mimaki", "TxF150-75"],
    ["0021", "Mimaki", "TxF300-1600"],
    ["0022", "Mimaki", "TxF330-800"],
    ["0023", "Procolored", "F8 Panda"],
    ["0024", "Procolored", "F13 Panda"],
    ["0025", "Procolored", "F13 Pro Panda"],
    ["0026", "Procolored", "P13"],
    ["0027", "DTF Station / Prestige", "Prestige R1"],
    ["0028", "DTF Station / Prestige", "Prestige R2"],
    ["0029", "DTF Station / Prestige", "Prestige R2 Pro"],
  ],
  "UV Flatbed": [
    ["0030", "ZUZUR", "A3 L1800 UV flatbed", "P0"],
    ["0031", "Epson", "SureColor V1070"],
    ["0032", "Roland", "VersaSTUDIO BD-8"],
    ["0033", "Roland", "VersaSTUDIO BD-12"],
    ["0034", "Roland", "VersaOBJECT MO-180"],
    ["0035", "Roland", "VersaOBJECT MO-240"],
    ["0036", "Roland", "VersaUV LEF2-200", "P2"],
    ["0037", "Roland", "VersaUV LEF2-300", "P2"],
    ["0038", "Mimaki", "UJF-3042 MkII e"],
    ["0039", "Mimaki", "UJF-6042 MkII e"],
    ["0040", "Mimaki", "UJF200-3042"],
    ["0041", "Mimaki", "UJF200-6042"],
    ["0042", "Mimaki", "UJF-7151 plusII e"],
    ["0043", "Mutoh", "XpertJet 461UF"],
    ["0044", "Mutoh", "XpertJet 661UF Pro"],
    ["0045", "xTool", "O1 Omni UV Printer", "P2"],
  ],
  "UV DTF": [
    ["0046", "Mimaki", "UJV300DTF-75"],
    ["0047", "Procolored", "VF13 Pro Panda UV DTF"],
  ],
  Sublimation: [
    ["0048", "Epson", "SureColor F170"],
    ["0049", "Epson", "SureColor F570"],
    ["0050", "Epson", "SureColor F570 Pro"],
    ["0051", "Epson", "SureColor F6470"],
    ["0052", "Epson", "SureColor F6470H"],
    ["0053", "Epson", "SureColor F9570"],
    ["0054", "Epson", "SureColor F9570H"],
    ["0055", "Sawgrass", "SG500"],
    ["0056", "Sawgrass", "SG1000"],
    ["0057", "Mimaki", "TS200-1600", "P2"],
    ["0058", "Mimaki", "TS330-1600", "P2"],
  ],
  "Wide Format": [
    ["0059", "Epson", "SureColor P700"],
    ["0060", "Epson", "SureColor P900"],
    ["0061", "Epson", "SureColor P7570"],
    ["0062", "Epson", "SureColor P9570"],
    ["0063", "Epson", "SureColor P7000"],
    ["0064", "Epson", "SureColor P9000"],
    ["0065", "Epson", "SureColor T3170"],
    ["0066", "Epson", "SureColor T5170"],
    ["0067", "Canon", "imagePROGRAF PRO-2600"],
    ["0068", "Canon", "imagePROGRAF PRO-4600"],
    ["0069", "Canon", "imagePROGRAF PRO-6600"],
    ["0070", "Canon", "imagePROGRAF PRO-2100", "P2"],
    ["0071", "Canon", "imagePROGRAF PRO-4100", "P2"],
    ["0072", "Canon", "imagePROGRAF iPF8400", "P0"],
    ["0073", "Canon", "imagePROGRAF GP-2000", "P2"],
    ["0074", "Canon", "imagePROGRAF GP-4000", "P2"],
    ["0075", "HP", "Latex 630", "P2"],
    ["0076", "HP", "Latex 730", "P2"],
    ["0077", "HP", "Latex 830", "P2"],
  ],
  "Print & Cut": [
    ["0078", "Roland", "VersaSTUDIO BN2-20"],
    ["0079", "Roland", "VersaSTUDIO BN2-20A"],
    ["0080", "Roland", "VersaSTUDIO BN2-30"],
    ["0081", "Roland", "TrueVIS VG3-540"],
    ["0082", "Roland", "TrueVIS VG3-640"],
    ["0083", "Roland", "TrueVIS SG3-540"],
    ["0084", "Roland", "TrueVIS VG4-540"],
    ["0085", "Mimaki", "CJV200-75"],
    ["0086", "Mimaki", "CJV200-130"],
    ["0087", "Mimaki", "CJV200-160"],
    ["0088", "Mimaki", "UCJV300-160"],
    ["0089", "Mimaki", "UCJV330-160"],
  ],
  Laser: [
    ["0090", "ACMER", "S2 4W", "P0"],
    ["0091", "ACMER", "S2 7W", "P0"],
    ["0092", "ACMER", "S2 12W", "P0"],
    ["0093", "ACMER", "S2 20W", "P0"],
    ["0094", "xTool", "P2"],
    ["0095", "xTool", "P2S"],
    ["0096", "xTool", "S1"],
    ["0097", "xTool", "F1"],
    ["0098", "xTool", "F1 Ultra"],
    ["0099", "xTool", "F2"],
    ["0100", "xTool", "F2 Ultra"],
    ["0101", "xTool", "D1 Pro"],
    ["0102", "xTool", "M1 Ultra"],
    ["0103", "xTool", "M2"],
    ["0104", "Glowforge", "Spark"],
    ["0105", "Glowforge", "Aura"],
    ["0106", "Glowforge", "Plus"],
    ["0107", "Glowforge", "Pro"],
    ["0108", "Glowforge", "Pro HD"],
    ["0109", "OMTech", "K40 40W CO2"],
    ["0110", "OMTech", "Polar 50W"],
    ["0111", "OMTech", "60W CO2 class"],
    ["0112", "OMTech", "80W CO2 class"],
    ["0113", "Creality", "Falcon2 22W", "P2"],
    ["0114", "Creality", "Falcon A1 Pro 20W", "P2"],
    ["0115", "Atomstack", "A5 Pro", "P2"],
    ["0116", "Atomstack", "X20 Pro", "P2"],
    ["0117", "Atomstack", "A20 Pro", "P2"],
    ["0118", "Epilog", "Fusion Edge", "P3"],
    ["0119", "Epilog", "Fusion Pro", "P3"],
    ["0120", "Trotec", "Speedy 100", "P3"],
    ["0121", "Trotec", "Speedy 300", "P3"],
    ["0122", "Trotec", "Speedy 400", "P3"],
  ],
  "3D FDM": [
    ["0123", "Bambu Lab", "A1 mini"],
    ["0124", "Bambu Lab", "A1"],
    ["0125", "Bambu Lab", "P1S"],
    ["0126", "Bambu Lab", "P2S"],
    ["0127", "Bambu Lab", "X1 Carbon"],
    ["0128", "Bambu Lab", "H2D"],
    ["0129", "Bambu Lab", "H2S"],
    ["0130", "Bambu Lab", "H2C"],
    ["0131", "Prusa", "MINI+"],
    ["0132", "Prusa", "MK4S"],
    ["0133", "Prusa", "CORE One+"],
    ["0134", "Prusa", "CORE One L"],
    ["0135", "Prusa", "XL+"],
    ["0136", "Creality", "Ender-3 V3 SE"],
    ["0137", "Creality", "Ender-3 V3 KE"],
    ["0138", "Creality", "Ender-3 V3"],
    ["0139", "Creality", "Ender-3 V3 Plus"],
    ["0140", "Creality", "K1C"],
    ["0141", "Creality", "K1 Max"],
    ["0142", "Creality", "K2 Plus"],
    ["0143", "Creality", "K2 Pro"],
    ["0144", "Creality", "Creality Hi"],
    ["0145", "Creality", "Ender-5 Max"],
    ["0146", "Anycubic", "Kobra 3"],
    ["0147", "Anycubic", "Kobra 3 V2"],
    ["0148", "Anycubic", "Kobra 3 Max"],
    ["0149", "Anycubic", "Kobra S1"],
    ["0150", "Anycubic", "Kobra S1 Max"],
    ["0151", "Anycubic", "Kobra X"],
    ["0152", "Elegoo", "Neptune 4 Pro"],
    ["0153", "Elegoo", "Neptune 4 Plus"],
    ["0154", "Elegoo", "Neptune 4 Max"],
    ["0155", "Elegoo", "Centauri Carbon"],
    ["0156", "Elegoo", "Centauri Carbon 2"],
    ["0157", "Elegoo", "Centauri 2"],
    ["0158", "Flashforge", "Adventurer 5M"],
    ["0159", "Flashforge", "Adventurer 5M Pro"],
    ["0160", "Flashforge", "AD5X"],
    ["0161", "Flashforge", "Creator 5"],
  ],
  "3D Resin": [
    ["0162", "Anycubic", "Photon Mono 4"],
    ["0163", "Anycubic", "Photon Mono 4 Ultra"],
    ["0164", "Anycubic", "Photon Mono M7"],
    ["0165", "Anycubic", "Photon Mono M7 Pro"],
    ["0166", "Anycubic", "Photon Mono M7 Max"],
    ["0167", "Anycubic", "Photon P1"],
    ["0168", "Elegoo", "Mars 5"],
    ["0169", "Elegoo", "Mars 5 Ultra"],
    ["0170", "Elegoo", "Saturn 4"],
    ["0171", "Elegoo", "Saturn 4 Ultra"],
    ["0172", "Elegoo", "Saturn 4 Ultra 16K"],
    ["0173", "Elegoo", "Jupiter 2"],
    ["0174", "Formlabs", "Form 3", "P2"],
    ["0175", "Formlabs", "Form 4", "P2"],
    ["0176", "Formlabs", "Form 4L", "P2"],
  ],
  "Vinyl Cut": [
    ["0177", "Cricut", "Joy"],
    ["0178", "Cricut", "Joy 2"],
    ["0179", "Cricut", "Joy Xtra"],
    ["0180", "Cricut", "Explore Air 2"],
    ["0181", "Cricut", "Explore 3"],
    ["0182", "Cricut", "Explore 4"],
    ["0183", "Cricut", "Explore 5"],
    ["0184", "Cricut", "Maker 3"],
    ["0185", "Cricut", "Maker 4"],
    ["0186", "Cricut", "Maker 5"],
    ["0187", "Cricut", "Venture"],
    ["0188", "Silhouette", "Cameo 4"],
    ["0189", "Silhouette", "Cameo 5"],
    ["0190", "Silhouette", "Cameo 5 Alpha"],
    ["0191", "Silhouette", "Cameo Pro MK-II"],
    ["0192", "Silhouette", "Portrait 4"],
    ["0193", "Silhouette", "Curio 2"],
    ["0194", "Brother ScanNCut", "SDX125E"],
    ["0195", "Brother ScanNCut", "SDX225"],
    ["0196", "Brother ScanNCut", "SDX230DX"],
    ["0197", "Graphtec", "CE7000 Series"],
    ["0198", "Graphtec", "CE8000 Series"],
    ["0199", "Graphtec", "FC9000 Series"],
    ["0200", "USCutter", "MH 871", "P2"],
    ["0201", "USCutter", "SC2 Series", "P2"],
    ["0202", "USCutter", "TITAN 3", "P2"],
  ],
  Embroidery: [
    ["0203", "Brother", "PE900"],
    ["0204", "Brother", "SE2000"],
    ["0205", "Brother", "PR680W"],
    ["0206", "Brother", "PR1055X"],
    ["0207", "Brother", "PR1060W"],
    ["0208", "Brother", "PE800", "P2"],
    ["0209", "Ricoma", "EM-1010"],
    ["0210", "Ricoma", "TC-1501"],
    ["0211", "Ricoma", "SWD-1501"],
    ["0212", "Tajima", "SAI"],
    ["0213", "Tajima", "TMEZ-SC"],
    ["0214", "Tajima", "TMBR2-SC"],
    ["0215", "Barudan", "BEKT-S1501CBIII", "P2"],
    ["0216", "Baby Lock", "Capella", "P2"],
    ["0217", "Baby Lock", "Meridian 2", "P2"],
    ["0218", "Janome", "Memory Craft 500E Limited Edition", "P2"],
    ["0219", "Janome", "Memory Craft 550E Limited Edition", "P2"],
  ],
};

export const researchRows: readonly ResearchRow[] = researchCategories.flatMap((category) =>
  table[category].map(([n, brand, model, priority = "P1"]) => ({
    id: `qv-${n}`,
    category,
    brand,
    model,
    priority,
  })),
);

/** The kind of machine a support request for a row of the category asks about. */
export const researchFamily: Record<ResearchCategory, SupportRequest["family"]> = {
  DTG: "DTG",
  DTF: "DTF",
  "UV Flatbed": "UV",
  "UV DTF": "UV",
  Sublimation: "SUBLIMATION",
  "Wide Format": "UNSURE",
  "Print & Cut": "PRINT_AND_CUT",
  Laser: "LASER",
  "3D FDM": "THREE_D_FDM",
  "3D Resin": "THREE_D_RESIN",
  "Vinyl Cut": "VINYL_CUTTING",
  Embroidery: "EMBROIDERY",
};

// ---- The support ladder ----

export const ladderSteps = [
  { id: "EXPORT", label: "Design export available" },
  { id: "HANDOFF_TESTED", label: "Manufacturer software handoff tested" },
  { id: "DIRECT_TESTED", label: "Direct printing tested" },
  { id: "CONTROL_TESTED", label: "Advanced hardware control tested" },
] as const;
export type LadderStep = (typeof ladderSteps)[number]["id"];
export const notSupportedYet = "Listed — not supported yet";

/** Lower case without the product-line words and " series", then only letters and digits. */
export function normalise(text: string): string {
  return text
    .toLowerCase()
    .replace(/versastudio|versaobject|versauv|truevis/g, "")
    .replace(/ series/g, "")
    .replace(/[^a-z0-9]/g, "");
}

/** Rows whose catalogue entry is known by id, because their names differ from the catalogue's. */
const fixedPairs: Record<string, string> = {
  "qv-0030": "zuzur-a3-l1800",
  "qv-0090": "acmer-s2",
  "qv-0091": "acmer-s2",
  "qv-0092": "acmer-s2",
  "qv-0093": "acmer-s2",
  "qv-0006": "brother-gtxpro-bulk",
  "qv-0019": "roland-dg-ty-300",
  "qv-0109": "omtech-k40",
  "qv-0110": "omtech-polar",
  "qv-0190": "silhouette-cameo-5-alpha",
  "qv-0194": "brother-sdx125",
  "qv-0195": "brother-sdx225",
  "qv-0215": "barudan-bekt",
};

type Pairable = Pick<
  LineupEntry,
  "id" | "manufacturer" | "model" | "aliases" | "supportLevel" | "sources" | "capabilities"
>;

/**
 * The catalogue entry a row stands for: the fixed pair when the row has one (and nothing when that
 * entry is missing — a row is never paired with a look-alike), else the first entry whose maker and
 * the row's brand start one with the other and whose model or an alias is the row's model.
 */
export function pairRow<E extends Pairable>(row: ResearchRow, entries: readonly E[]): E | null {
  const fixed = fixedPairs[row.id];
  if (fixed) return entries.find((e) => e.id === fixed) ?? null;
  const brand = normalise(row.brand);
  const model = normalise(row.model);
  if (!brand || !model) return null;
  return (
    entries.find((e) => {
      const maker = normalise(e.manufacturer);
      if (!maker || !(maker.startsWith(brand) || brand.startsWith(maker))) return false;
      return [e.model, ...e.aliases].some((name) => normalise(name) === model);
    }) ?? null
  );
}

/** What this app writes for the row's machine today, or null when it writes nothing for it. */
export function exportNote(row: Pick<ResearchRow, "category" | "brand" | "model">): string | null {
  const brand = normalise(row.brand);
  if (row.category === "DTG" && brand === "brother" && /^gt3\d\d$/.test(normalise(row.model)))
    return "Brother GT-3 platen page (PNG, white background) for Brother's GT-3 driver";
  if (row.category === "3D FDM") return "STL file for your slicer";
  if (row.category === "3D Resin") return "STL file for your resin slicer";
  if (row.category !== "Vinyl Cut") return null;
  if (brand.startsWith("cricut")) return "SVG file for Cricut Design Space";
  if (brand.startsWith("silhouette"))
    return "SVG file — opening SVG needs Silhouette Studio Designer Edition or higher";
  if (brand.startsWith("brotherscanncut")) return "SVG file for Brother CanvasWorkspace";
  if (brand.startsWith("graphtec")) return "SVG file for Graphtec's cutting software";
  return null;
}

export type Ladder = {
  lit: Record<LadderStep, boolean>;
  exportNote: string | null;
  /** The one sentence of what is known about the row's support, or null. */
  note: string | null;
};

/** A line-up source that records a test on a real unit, as against a vendor's word. */
const hardwareRecordPrefix = "Hardware record: ";
const isHardwareRecord = (source: string) => source.startsWith(hardwareRecordPrefix);

/**
 * Whether the line-up records a print from this app on a real unit: a physically verified entry
 * whose printing is confirmed by this app's own records, or that names a hardware record.
 */
function directPrintTested(paired: Pairable | null): boolean {
  if (paired?.supportLevel !== "PHYSICALLY_VERIFIED") return false;
  const print = paired.capabilities.canPrint;
  const printedHere = !!print?.known && print.value && print.from === "APP_RECORD";
  return printedHere || paired.sources.some(isHardwareRecord);
}

/** Which steps are lit: a step is lit only for what this app does today. */
export function ladderOf(row: ResearchRow, paired: Pairable | null): Ladder {
  const note = exportNote(row);
  const direct = directPrintTested(paired);
  const lit = { EXPORT: note !== null, HANDOFF_TESTED: false, DIRECT_TESTED: direct, CONTROL_TESTED: false };
  let rowNote: string | null = null;
  if (paired?.id === "acmer-s2")
    rowNote = "Direct control is built, but has never been tested on a real unit.";
  else if (paired?.supportLevel === "DRIVER_BRIDGE")
    rowNote = "Quorvex lists a driver route for this printer, but it has not been tested.";
  else if (paired && !Object.values(lit).some(Boolean))
    rowNote = "Quorvex knows this machine but cannot make a file for it yet.";
  return { lit, exportNote: note, note: rowNote };
}

/** The facts line of a row: tested or not, what this app makes, and the row's note. */
export function rowFacts(ladder: Ladder): string {
  const tested = ladder.lit.DIRECT_TESTED ? "Printed from Quorvex on a real unit." : "Not tested by Quorvex.";
  const makes = ladder.exportNote ? ` Quorvex makes: ${ladder.exportNote}.` : ` ${notSupportedYet}.`;
  return `${tested}${makes}${ladder.note ? ` ${ladder.note}` : ""}`;
}

// ---- Filtering ----

export type SupportFilter = "ANY" | LadderStep | "NONE";
export type ResearchFilter = { query: string; category: ResearchCategory | "ALL"; support: SupportFilter };

const squash = (text: string) => text.toLowerCase().replace(/[-\s]/g, "");

/** The rows that pass the category, the support state and every word of the query, hyphens ignored. */
export function filterRows<R extends ResearchRow>(
  rows: readonly R[],
  filter: ResearchFilter,
  ladder: (row: R) => Ladder,
): R[] {
  const words = filter.query
    .toLowerCase()
    .split(/\s+/)
    .map((w) => w.replace(/-/g, ""))
    .filter(Boolean);
  return rows.filter((row) => {
    if (filter.category !== "ALL" && row.category !== filter.category) return false;
    if (filter.support !== "ANY") {
      const lit = ladder(row).lit;
      if (filter.support === "NONE" ? Object.values(lit).some(Boolean) : !lit[filter.support]) return false;
    }
    if (!words.length) return true;
    const text = squash(`${row.brand} ${row.model} ${row.category}`);
    return words.every((w) => text.includes(w));
  });
}

export const pageSize = 30;

/** "Show <k> more" for the rows past `shown`, or null when every row is shown. */
export function moreLabel(total: number, shown: number): string | null {
  const rest = total - shown;
  return rest > 0 ? `Show ${Math.min(pageSize, rest)} more` : null;
}

export const machinesCount = (n: number) => `${n} machine${n === 1 ? "" : "s"}`;
