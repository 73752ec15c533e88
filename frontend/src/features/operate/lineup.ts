// The machine line-up: the built-in catalogue of machine models, what this app can do for each and
// how well that is established, with the pure functions that search it and pair the shop's printer
// profiles with it. Nothing here talks to a device.
import type { PrinterProfileData } from "../../api/records.gen";
import type { DeviceArtKind } from "../../components/DeviceArt";
import type { ProvenancedValue } from "../business";
import { known, notKnown } from "../business";

export type Technology =
  | "DRAG_KNIFE"
  | "LASER_DIODE"
  | "LASER_CO2"
  | "FDM"
  | "MSLA"
  | "SLA"
  | "SLS"
  | "EMBROIDERY_MULTI_NEEDLE"
  | "EMBROIDERY_SINGLE_NEEDLE"
  | "HEAT_PRESS"
  | "DTG_INKJET"
  | "DTF_INKJET"
  | "UV_INKJET"
  | "DYE_SUBLIMATION"
  | "ECO_SOLVENT"
  | "PIGMENT_INKJET"
  | "PHOTO_INKJET";

export type WorkspaceFamily =
  | "VINYL_CUTTING"
  | "LASER"
  | "THREE_D_FDM"
  | "THREE_D_RESIN"
  | "EMBROIDERY"
  | "SHOP_EQUIPMENT"
  | "DTG"
  | "DTF"
  | "UV"
  | "SUBLIMATION"
  | "PRINT_AND_CUT";

export const supportLevels = [
  "CATALOG_ONLY",
  "PROFILE_ONLY",
  "FILE_PREP",
  "EXPORT_ONLY",
  "EXTERNAL_APP_HANDOFF",
  "DRIVER_BRIDGE",
  "DIRECT_CONTROL",
  "PHYSICALLY_VERIFIED",
] as const;
export type SupportLevel = (typeof supportLevels)[number];

export const verificationLevels = [
  "NOT_IMPLEMENTED",
  "CANDIDATE",
  "UNVERIFIED",
  "DOCUMENTED",
  "USER_REPORTED",
  "PARTIALLY_VERIFIED",
  "VERIFIED",
] as const;
export type Verification = (typeof verificationLevels)[number];

export type Tone = "absent" | "caution" | "neutral" | "positive";
export type LevelInfo = { label: string; tone: Tone; meaning: string };

export const supportInfo: Record<SupportLevel, LevelInfo> = {
  CATALOG_ONLY: {
    label: "In catalogue",
    tone: "absent",
    meaning:
      "This app knows this machine exists and nothing else. It prepares no files for it and sends it nothing.",
  },
  PROFILE_ONLY: {
    label: "Profile only",
    tone: "absent",
    meaning:
      "A profile exists — what kind of machine it is, and whatever dimensions have a source — but no workflow targets it yet.",
  },
  FILE_PREP: {
    label: "File prep",
    tone: "neutral",
    meaning:
      "This app can prepare work for this machine — sizing, mirroring, cut lines, fit checks. You move the file to the machine yourself.",
  },
  EXPORT_ONLY: {
    label: "Export",
    tone: "neutral",
    meaning: "This app can write a file this machine's software accepts. It does not send it.",
  },
  EXTERNAL_APP_HANDOFF: {
    label: "External app",
    tone: "neutral",
    meaning:
      "Work is handed to the vendor's own software, which owns the last step. Opening a file in a program that can print is not this app printing.",
  },
  DRIVER_BRIDGE: {
    label: "Driver",
    tone: "positive",
    meaning:
      "Jobs go through an operating-system print queue and the vendor's driver. The driver owns the protocol; this app owns the page.",
  },
  DIRECT_CONTROL: {
    label: "Direct control",
    tone: "positive",
    meaning:
      "This app speaks this machine's protocol itself. Whether it has ever done so to a real unit is a separate question — read the verification badge beside this one.",
  },
  PHYSICALLY_VERIFIED: {
    label: "Physically verified",
    tone: "positive",
    meaning:
      "The physical machine has been driven from here and did what was asked. The only badge here that is a claim about hardware.",
  },
};

export const verificationInfo: Record<Verification, LevelInfo> = {
  NOT_IMPLEMENTED: {
    label: "Not implemented",
    tone: "absent",
    meaning: "Nothing is built for this yet. Not a fault — an absence.",
  },
  CANDIDATE: {
    label: "Candidate",
    tone: "caution",
    meaning: "Every value here is this project's guess and none of it has been checked against the machine.",
  },
  UNVERIFIED: {
    label: "Unverified",
    tone: "caution",
    meaning: "Nothing has confirmed this. It may be right; nothing here shows that it is.",
  },
  DOCUMENTED: {
    label: "Documented",
    tone: "neutral",
    meaning:
      "Read from vendor or driver documentation this project actually holds. A manual can be wrong, and a machine can differ from it.",
  },
  USER_REPORTED: {
    label: "You told us",
    tone: "caution",
    meaning:
      "This came from you rather than from the machine. Kept separate from what the device said, so the two never merge.",
  },
  PARTIALLY_VERIFIED: {
    label: "Partly verified",
    tone: "neutral",
    meaning: "Some of this was confirmed here and some was not. The detail says which is which.",
  },
  VERIFIED: {
    label: "Verified",
    tone: "positive",
    meaning: "Confirmed by this project against the physical machine.",
  },
};

export type Capability =
  | "canPrint"
  | "canDriverSend"
  | "canWhiteInk"
  | "canUnderbase"
  | "canRotary"
  | "canUsbSend"
  | "canCut"
  | "canNetworkSend"
  | "canEngrave"
  | "canHeadClean"
  | "canNozzleCheck"
  | "canReadInk"
  | "canReportJobState";

export type Capabilities = Partial<Record<Capability, ProvenancedValue<boolean>>>;
export type Accessory = { id: string; name: string; grants?: Capability[] };
export type Size2 = { widthMm: number; heightMm: number };
export type Size3 = { widthMm: number; depthMm: number; heightMm: number };

export type LineupEntry = {
  id: string;
  manufacturer: string;
  family: string | null;
  model: string;
  technology: Technology;
  workspaceFamily: WorkspaceFamily;
  aliases: string[];
  legacy: boolean;
  supportLevel: SupportLevel;
  verification: Verification;
  capabilities: Capabilities;
  accessories: Accessory[];
  externalApps: string[];
  fileFormats: string[];
  sources: string[];
  maxMediaWidthMm?: ProvenancedValue<number>;
  workArea?: ProvenancedValue<Size2>;
  buildVolume?: ProvenancedValue<Size3>;
};

/** "{manufacturer}-{model}" lower-cased, Greek letters and "+" spelled out, other runs made one "-". */
export function machineId(manufacturer: string, model: string): string {
  return `${manufacturer}-${model}`
    .toLowerCase()
    .replace(/α/g, "-alpha")
    .replace(/β/g, "-beta")
    .replace(/\+/g, "-plus")
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
}

const squeeze = (text: string) => text.replace(/[-\s]+/g, "");

/** The model, its squeezed form, with the manufacturer, then the extras; no repeats. */
export function entryAliases(manufacturer: string, model: string, extra: readonly string[] = []): string[] {
  return [
    ...new Set([
      model,
      squeeze(model),
      `${manufacturer} ${model}`,
      `${manufacturer}${squeeze(model)}`,
      ...extra,
    ]),
  ];
}

// ---- The groups the line-up is generated from ----

type ModelItem = string | ({ model: string } & Partial<Omit<LineupEntry, "model" | "manufacturer">>);

type Group = {
  manufacturer: string;
  family?: string | null;
  technology: Technology;
  workspaceFamily: WorkspaceFamily;
  supportLevel?: SupportLevel;
  verification?: Verification;
  legacy?: boolean;
  capabilities?: Capabilities;
  accessories?: Accessory[];
  externalApps?: string[];
  fileFormats?: string[];
  models: ModelItem[];
};

const build = (groups: Group[]): LineupEntry[] =>
  groups.flatMap((g) =>
    g.models.map((item) => {
      const m = typeof item === "string" ? { model: item } : item;
      const { model, aliases: extra = [], ...fields } = m;
      return {
        id: machineId(g.manufacturer, model),
        manufacturer: g.manufacturer,
        family: g.family ?? null,
        model,
        technology: g.technology,
        workspaceFamily: g.workspaceFamily,
        aliases: entryAliases(g.manufacturer, model, extra),
        legacy: g.legacy ?? false,
        supportLevel: g.supportLevel ?? "CATALOG_ONLY",
        verification: g.verification ?? "UNVERIFIED",
        capabilities: g.capabilities ?? {},
        accessories: g.accessories ?? [],
        externalApps: g.externalApps ?? [],
        fileFormats: g.fileFormats ?? [],
        sources: [],
        ...fields,
      };
    }),
  );

const no = (why: string) => notKnown<boolean>(why);
const yesVerified = known(true, "APP_RECORD", {
  caveat: "Confirmed here by driving the physical machine from this app.",
});
const yesGranted = known(true, "OPERATOR", {
  caveat: "Granted by the accessory when the shop says it is fitted.",
});
const notTranscribed = (what: string) =>
  notKnown<never>(`The published ${what} of this model has not been transcribed into this catalogue yet.`);

const notConnectedHere =
  "None has been connected here, so whether this app's output prints on one is not established.";
const designSpace =
  "Cricut Design Space drives the machine over a protocol with no documented route for other software, so this app prepares files and does not send them.";
const handEquipment =
  "this equipment is operated by hand; nothing reports to this app, so a workflow stage is complete only when a person says so";

const cricut: Capabilities = {
  canCut: no(designSpace),
  canNetworkSend: no(designSpace),
  canUsbSend: no(designSpace),
};
const acmer: Capabilities = {
  canEngrave: no("No ACMER has been connected here; a GRBL serial client exists but has not driven one."),
  canUsbSend: no("No ACMER has been connected here; a GRBL serial client exists but has not driven one."),
};

const epsonDriver = (usbWhy: string): Capabilities => ({
  canPrint: no(notConnectedHere),
  canDriverSend: no("Needs Epson's own driver and a queue listed by lpstat on this computer."),
  canWhiteInk: no("No white ink is published for a stock unit."),
  canUnderbase: no("No white ink is published for a stock unit, so there is no underbase."),
  canRotary: no("No object or cylinder printing is published for this model."),
  canUsbSend: no(usbWhy),
});
const epsonUsbLocked = "USB sending stays locked: no engine data for this model has been transcribed.";
const epsonUsbUnverified =
  "USB sending stays locked: this model's engine entry exists but has not been verified on a machine.";
const epsonModel = (model: string, technology: Technology, legacy: boolean): ModelItem => ({
  model,
  technology,
  legacy,
  capabilities: epsonDriver(["L800", "L805", "L1800"].includes(model) ? epsonUsbUnverified : epsonUsbLocked),
  maxMediaWidthMm: notTranscribed("maximum media width"),
  workArea: notTranscribed("largest cut sheet"),
});

const printers: Group[] = [
  // DTG
  {
    manufacturer: "Brother",
    family: "GT-3",
    technology: "DTG_INKJET",
    workspaceFamily: "DTG",
    models: ["GT-341", "GT-361", "GT-381"],
  },
  {
    manufacturer: "Brother",
    family: "GTX",
    technology: "DTG_INKJET",
    workspaceFamily: "DTG",
    models: ["GTX", "GTXpro", "GTXpro Bulk"],
  },
  {
    manufacturer: "Epson",
    family: "SureColor F-series",
    technology: "DTG_INKJET",
    workspaceFamily: "DTG",
    models: ["F2000", "F2100", "F1070", "F2270", "F3070"],
  },
  {
    manufacturer: "Ricoh",
    family: "Ri",
    technology: "DTG_INKJET",
    workspaceFamily: "DTG",
    models: ["Ri 100", "Ri 1000", "Ri 1000X", "Ri 2000", "Ri 4000"],
  },
  {
    manufacturer: "Kornit",
    technology: "DTG_INKJET",
    workspaceFamily: "DTG",
    models: ["Breeze", "Storm", "Atlas", "Atlas MAX", "Atlas MAX POLY", "Apollo"],
  },
  // UV
  {
    manufacturer: "ZUZUR",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    supportLevel: "DRIVER_BRIDGE",
    verification: "PARTIALLY_VERIFIED",
    models: [
      {
        model: "A3 UV19-L1800",
        id: "zuzur-a3-l1800",
        aliases: ["L800", "L1800", "Epson L800 conversion", "Epson L1800 conversion"],
        capabilities: {
          canPrint: known(true, "APP_RECORD", {
            caveat: "Confirmed here through the EPSON_L800 CUPS queue.",
          }),
          canHeadClean: yesVerified,
          canNozzleCheck: yesVerified,
          canDriverSend: yesVerified,
        },
      },
    ],
  },
  {
    manufacturer: "Epson",
    family: "SureColor V-series",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    models: ["V1070", "V4000", "V7000"],
  },
  {
    manufacturer: "Roland DG",
    family: "VersaSTUDIO",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    models: ["BD-8", "BD-12"],
  },
  {
    manufacturer: "Roland DG",
    family: "VersaOBJECT",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    models: ["MO-180", "MO-240", "CO-i"],
  },
  {
    manufacturer: "Roland DG",
    family: "VersaUV",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    legacy: true,
    models: ["LEF-12i", "LEF-20", "LEF2-200", "LEF2-300"],
  },
  {
    manufacturer: "Mimaki",
    family: "UJF",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    accessories: [{ id: "kebab", name: "Kebab rotary attachment", grants: ["canRotary"] }],
    capabilities: { canRotary: yesGranted },
    externalApps: ["Mimaki RasterLink"],
    models: [
      "UJF-3042 MkII",
      "UJF-3042 MkII e",
      "UJF-6042 MkII",
      "UJF-6042 MkII e",
      "UJF-7151 Plus",
      "UJF-7151 Plus II",
      "UJF-7151 Plus II e",
    ],
  },
  {
    manufacturer: "Mimaki",
    family: "JFX",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    externalApps: ["Mimaki RasterLink"],
    models: ["JFX200-2513", "JFX600-2513"],
  },
  {
    manufacturer: "Mutoh",
    family: "XpertJet",
    technology: "UV_INKJET",
    workspaceFamily: "UV",
    models: ["XpertJet 461UF", "XpertJet 661UF"],
  },
  // DTF
  {
    manufacturer: "Epson",
    family: "SureColor G-series",
    technology: "DTF_INKJET",
    workspaceFamily: "DTF",
    models: ["G6070", "G9070"],
  },
  {
    manufacturer: "Roland DG",
    family: "VersaSTUDIO",
    technology: "DTF_INKJET",
    workspaceFamily: "DTF",
    models: ["BY-20", "BY2-20"],
  },
  { manufacturer: "Roland DG", technology: "DTF_INKJET", workspaceFamily: "DTF", models: ["TY-300"] },
  {
    manufacturer: "Mimaki",
    family: "TxF",
    technology: "DTF_INKJET",
    workspaceFamily: "DTF",
    models: ["TxF150-75", "TxF300-75"],
  },
  ...(
    [
      [
        "Stylus Pro",
        "PIGMENT_INKJET",
        true,
        [
          "3800",
          "3880",
          "3885",
          "4000",
          "4800",
          "4880",
          "4900",
          "7800",
          "7880",
          "7890",
          "7900",
          "9880",
          "9900",
        ],
      ],
      [
        "SureColor",
        "PIGMENT_INKJET",
        false,
        ["P400", "P600", "P700", "P800", "P900", "P5000", "P6000", "P7000", "P8000"],
      ],
      [null, "PHOTO_INKJET", false, ["L800", "L805", "L1800"]],
      ["Artisan", "PHOTO_INKJET", true, ["1430"]],
      ["Expression Photo", "PHOTO_INKJET", false, ["XP-15000"]],
      ["EcoTank Pro", "PIGMENT_INKJET", false, ["ET-5800", "ET-5850"]],
      ["EcoTank Photo", "PHOTO_INKJET", false, ["ET-8500", "ET-8550"]],
      ["EcoTank", "PHOTO_INKJET", false, ["L8050", "L18050", "L8180"]],
      [
        "Stylus Photo",
        "PHOTO_INKJET",
        true,
        ["1390", "1400", "R1800", "R1900", "R2000", "R2400", "R2880", "R3000"],
      ],
    ] as [string | null, Technology, boolean, string[]][]
  ).map(([family, technology, legacy, models]): Group => ({
    manufacturer: "Epson",
    family,
    technology,
    workspaceFamily: "DTF",
    supportLevel: "DRIVER_BRIDGE",
    verification: "DOCUMENTED",
    models: models.map((m) =>
      epsonModel(family && !/^(SureColor|EcoTank)$/.test(family) ? `${family} ${m}` : m, technology, legacy),
    ),
  })),
  {
    manufacturer: "Canon",
    family: "imagePROGRAF iPF",
    technology: "PIGMENT_INKJET",
    workspaceFamily: "DTF",
    supportLevel: "DRIVER_BRIDGE",
    verification: "DOCUMENTED",
    models: [
      {
        model: "imagePROGRAF iPF8400",
        maxMediaWidthMm: known(44 * 25.4, "VENDOR_DOC", { caveat: "44 in. media width" }),
        capabilities: {
          canWhiteInk: no("No white ink is published for this model."),
          canUsbSend: no("USB sending stays locked: its printer language is Canon's own."),
        },
      },
    ],
  },
  {
    manufacturer: "DTG PRO",
    family: "DTFLINE",
    technology: "DTF_INKJET",
    workspaceFamily: "DTF",
    supportLevel: "FILE_PREP",
    // No width or white ink of these has been transcribed, so none counts as documented.
    verification: "UNVERIFIED",
    externalApps: ["the vendor's own RIP"],
    models: [
      "Inspire Lite 1800",
      { model: "Model J", legacy: true },
      "Inspire A4",
      "Inspire A3+",
      "MAXi",
      "Panthera",
    ],
  },
  // Sublimation
  {
    manufacturer: "Epson",
    family: "SureColor F-series",
    technology: "DYE_SUBLIMATION",
    workspaceFamily: "SUBLIMATION",
    models: ["F170", "F570", "F570 Pro", "F6470", "F6470H", "F9570", "F9570H"],
  },
  {
    manufacturer: "Sawgrass",
    technology: "DYE_SUBLIMATION",
    workspaceFamily: "SUBLIMATION",
    models: ["SG500", "SG1000"],
  },
  {
    manufacturer: "Mimaki",
    family: "TS",
    technology: "DYE_SUBLIMATION",
    workspaceFamily: "SUBLIMATION",
    models: ["TS100-1600", "TS330-1600"],
  },
  // Print and cut
  {
    manufacturer: "Roland DG",
    family: "VersaSTUDIO",
    technology: "ECO_SOLVENT",
    workspaceFamily: "PRINT_AND_CUT",
    externalApps: ["Roland VersaWorks"],
    models: ["BN-20", "BN2-20"],
  },
  {
    manufacturer: "Roland DG",
    family: "TrueVIS",
    technology: "ECO_SOLVENT",
    workspaceFamily: "PRINT_AND_CUT",
    externalApps: ["Roland VersaWorks"],
    models: ["SG2-300", "SG3-300", "VG2-640", "VG3-640"],
  },
  {
    manufacturer: "Epson",
    family: "SureColor S-series",
    technology: "ECO_SOLVENT",
    workspaceFamily: "PRINT_AND_CUT",
    externalApps: ["Epson Edge Print"],
    models: ["S7170", "S8170", "S9170"],
  },
  {
    manufacturer: "Mimaki",
    family: "CJV",
    technology: "ECO_SOLVENT",
    workspaceFamily: "PRINT_AND_CUT",
    externalApps: ["Mimaki RasterLink"],
    models: ["CJV150-75", "CJV300-130", "CJV330-160"],
  },
  {
    manufacturer: "Mimaki",
    family: "UCJV",
    technology: "UV_INKJET",
    workspaceFamily: "PRINT_AND_CUT",
    externalApps: ["Mimaki RasterLink"],
    models: ["UCJV300-160", "UCJV330-160"],
  },
  // Generic printers
  ...(
    [
      ["DTG printer", "DTG_INKJET", "DTG"],
      ["DTF printer", "DTF_INKJET", "DTF"],
      ["UV flatbed", "UV_INKJET", "UV"],
      ["Sublimation printer", "DYE_SUBLIMATION", "SUBLIMATION"],
      ["i3200-based DTF system", "DTF_INKJET", "DTF"],
      ["XP600-based DTF system", "DTF_INKJET", "DTF"],
      ["i3200-based UV flatbed", "UV_INKJET", "UV"],
    ] as [string, Technology, WorkspaceFamily][]
  ).map(([model, technology, workspaceFamily]): Group => ({
    manufacturer: "Generic",
    technology,
    workspaceFamily,
    supportLevel: "PROFILE_ONLY",
    verification: "NOT_IMPLEMENTED",
    models: [model],
  })),
  ...(
    [
      ["Hoson-board DTF printer", "DTF_INKJET", "DTF"],
      ["Hoson-board UV printer", "UV_INKJET", "UV"],
      ["Hoson-board eco-solvent printer", "ECO_SOLVENT", "PRINT_AND_CUT"],
    ] as [string, Technology, WorkspaceFamily][]
  ).map(([model, technology, workspaceFamily]): Group => ({
    manufacturer: "Generic",
    technology,
    workspaceFamily,
    supportLevel: "PROFILE_ONLY",
    verification: "NOT_IMPLEMENTED",
    externalApps: ["PrintExp"],
    models: [{ model, aliases: ["Hoson", "Hosonsoft", "PrintExp", "XP600", "i1600", "i3200", "DX7"] }],
  })),
];

const cutterApps = { externalApps: ["Silhouette Studio"], fileFormats: ["SVG", "DXF", "PNG"] };
const graphtecApps = {
  externalApps: ["Graphtec Studio", "Cutting Master"],
  fileFormats: ["SVG", "DXF", "PLT"],
};
const slicers = { externalApps: ["Bambu Studio", "OrcaSlicer"], fileFormats: ["STL", "3MF", "OBJ"] };
const fdm = (
  manufacturer: string,
  family: string | null,
  models: ModelItem[],
  extra: Partial<Group> = {},
): Group => ({
  manufacturer,
  family,
  technology: "FDM",
  workspaceFamily: "THREE_D_FDM",
  supportLevel: "EXTERNAL_APP_HANDOFF",
  verification: "DOCUMENTED",
  ...slicers,
  models,
  ...extra,
});
const resin = (
  manufacturer: string,
  family: string | null,
  models: string[],
  technology: Technology = "MSLA",
): Group => ({
  manufacturer,
  family,
  technology,
  workspaceFamily: "THREE_D_RESIN",
  supportLevel: "EXTERNAL_APP_HANDOFF",
  verification: "DOCUMENTED",
  ...(manufacturer === "Formlabs" ? { externalApps: ["PreForm"] } : {}),
  models,
});
const cutter = (
  manufacturer: string,
  family: string | null,
  models: string[],
  apps: Partial<Group> = cutterApps,
): Group => ({
  manufacturer,
  family,
  technology: "DRAG_KNIFE",
  workspaceFamily: "VINYL_CUTTING",
  supportLevel: "FILE_PREP",
  verification: "DOCUMENTED",
  models,
  ...apps,
});
const laser = (
  manufacturer: string,
  family: string | null,
  models: ModelItem[],
  technology: Technology,
): Group => ({
  manufacturer,
  family,
  technology,
  workspaceFamily: "LASER",
  supportLevel: "PROFILE_ONLY",
  verification: "DOCUMENTED",
  externalApps: ["LightBurn"],
  models,
});
const embroidery = (
  manufacturer: string,
  family: string | null,
  models: string[],
  technology: Technology = "EMBROIDERY_MULTI_NEEDLE",
): Group => ({
  manufacturer,
  family,
  technology,
  workspaceFamily: "EMBROIDERY",
  supportLevel: "PROFILE_ONLY",
  verification: "DOCUMENTED",
  models,
});
const genericOf = (model: string, technology: Technology, workspaceFamily: WorkspaceFamily): Group => ({
  manufacturer: "Generic",
  technology,
  workspaceFamily,
  supportLevel: "PROFILE_ONLY",
  verification: "NOT_IMPLEMENTED",
  models: [model],
});

const machines: Group[] = [
  // Vinyl cutting
  {
    ...cutter(
      "Cricut",
      null,
      [
        "Joy",
        "Joy Xtra",
        "Explore Air 2",
        "Explore 3",
        "Explore 4",
        "Maker",
        "Maker 3",
        "Maker 4",
        "Venture",
      ],
      {
        externalApps: ["Cricut Design Space"],
        fileFormats: ["SVG", "PNG"],
      },
    ),
    capabilities: cricut,
  },
  cutter("Silhouette", "Portrait", ["Portrait 3", "Portrait 4"]),
  cutter("Silhouette", "CAMEO", [
    "CAMEO 4",
    "CAMEO 4 Plus",
    "CAMEO 4 Pro",
    "CAMEO 5",
    "CAMEO 5 Plus",
    "CAMEO 5α",
    "CAMEO 5α Plus",
    "CAMEO PRO MK-II",
  ]),
  cutter("Silhouette", null, ["Curio 2"]),
  cutter("Brother", "ScanNCut DX", ["SDX85", "SDX125", "SDX225"], {
    externalApps: ["Brother CanvasWorkspace"],
    fileFormats: ["SVG"],
  }),
  cutter("Siser", null, ["Juliet", "Romeo"]),
  cutter(
    "Graphtec",
    null,
    ["CE6000", "CE7000", "CE8000", "FC8600", "FC9000", "FCX2000", "FCX4000"],
    graphtecApps,
  ),
  cutter("Roland DG", "CAMM-1", ["GS2-24", "GR-420", "GR2-640"], {
    externalApps: ["Roland CutStudio"],
    fileFormats: ["SVG", "DXF"],
  }),
  genericOf("Vinyl cutter", "DRAG_KNIFE", "VINYL_CUTTING"),
  // Laser
  {
    ...laser("ACMER", null, ["S2", "P2", "P3"], "LASER_DIODE"),
    supportLevel: "DIRECT_CONTROL",
    verification: "UNVERIFIED",
    capabilities: acmer,
  },
  laser(
    "xTool",
    null,
    ["D1", "D1 Pro", "S1", "P2", "P2S", "P3", "M1", "M1 Ultra", "F1", "F1 Ultra", "F2", "F2 Ultra"],
    "LASER_DIODE",
  ),
  laser("Glowforge", null, ["Spark", "Aura", "Plus", "Plus HD", "Pro", "Pro HD"], "LASER_CO2"),
  laser("Epilog", "Fusion", ["Fusion Maker", "Fusion Edge", "Fusion Pro", "Fusion Galvo"], "LASER_CO2"),
  laser("Epilog", null, ["Mini", "Helix", { model: "Zing", legacy: true }], "LASER_CO2"),
  laser("Trotec", "Speedy", ["Speedy 100", "Speedy 300", "Speedy 360", "Speedy 400"], "LASER_CO2"),
  laser("OMTech", null, ["K40", "Polar", "AF2028-60", "MF1624-70"], "LASER_CO2"),
  laser("Thunder Laser", null, ["Bolt", "Nova 24", "Nova 35", "Odin 22", "Odin 32"], "LASER_CO2"),
  genericOf("Diode laser", "LASER_DIODE", "LASER"),
  genericOf("CO2 laser", "LASER_CO2", "LASER"),
  genericOf("Fiber laser", "LASER_DIODE", "LASER"),
  // 3D FDM
  fdm("Bambu Lab", null, ["A1 mini", "A1", "P1P", "P1S", "X1", "X1 Carbon", "X1E", "H2D"], {
    accessories: [{ id: "ams", name: "AMS multi-material unit" }],
  }),
  fdm("Prusa", null, ["MINI+", "MK3S+", "MK4", "MK4S", "CORE One", "XL"], {
    accessories: [{ id: "mmu3", name: "MMU3 multi-material unit" }],
    externalApps: ["PrusaSlicer"],
  }),
  fdm("Creality", "Ender", [
    "Ender-3 V3 SE",
    "Ender-3 V3 KE",
    "Ender-3 V3",
    "Ender-3 V3 Plus",
    "Ender-5 Max",
  ]),
  fdm("Creality", "K-series", ["K1", "K1C", "K1 Max", "K2 Plus"]),
  fdm("Elegoo", "Neptune", [
    "Neptune 3 Pro",
    "Neptune 4",
    "Neptune 4 Pro",
    "Neptune 4 Plus",
    "Neptune 4 Max",
  ]),
  fdm("Elegoo", null, ["Centauri", "Centauri Carbon", "OrangeStorm Giga"]),
  fdm("Anycubic", "Kobra", ["Kobra 2", "Kobra 2 Pro", "Kobra 3", "Kobra S1"]),
  fdm("FlashForge", null, ["Adventurer 5M", "Adventurer 5M Pro", "AD5X", "Creator 4"]),
  fdm("QIDI", null, [
    {
      model: "X-Plus",
      buildVolume: known({ widthMm: 270, depthMm: 200, heightMm: 200 }, "VENDOR_DOC", {
        source: "the vendor's machine definition",
      }),
    },
    "Q1 Pro",
    "Plus4",
    "X-Max 3",
  ]),
  fdm("FLSUN", null, [
    {
      model: "Super Racer",
      aliases: ["FLSUN SR", "FLSun Super Racer", "SR"],
      buildVolume: known({ widthMm: 260, depthMm: 260, heightMm: 330 }, "VENDOR_DOC", {
        caveat: "The usable footprint is a 260 mm circle, not a square.",
      }),
    },
  ]),
  fdm("UltiMaker", null, ["S3", "S5", "S7", "Factor 4"], { externalApps: ["UltiMaker Cura"] }),
  fdm("Raise3D", null, ["E2", "E2CF", "Pro3", "Pro3 Plus"], { externalApps: ["ideaMaker"] }),
  fdm("XYZprinting", "da Vinci", ["da Vinci Color mini", "da Vinci Jr. 1.0", "da Vinci mini w+"], {
    supportLevel: "FILE_PREP",
  }),
  genericOf("FDM printer", "FDM", "THREE_D_FDM"),
  // 3D resin
  resin("Elegoo", "Mars", ["Mars 4", "Mars 4 Ultra", "Mars 5", "Mars 5 Ultra"]),
  resin("Elegoo", "Saturn", ["Saturn 3", "Saturn 3 Ultra", "Saturn 4", "Saturn 4 Ultra"]),
  resin("Elegoo", null, ["Jupiter", "Jupiter SE"]),
  resin("Anycubic", "Photon", ["Photon Mono 4", "Photon Mono M5s", "Photon Mono M7"]),
  resin("Creality", "HALOT", ["HALOT-Mage", "HALOT-Mage Pro", "HALOT-Ray"]),
  resin("Formlabs", "Form", ["Form 3", "Form 3L", "Form 4", "Form 4L"], "SLA"),
  resin("Formlabs", "Fuse", ["Fuse 1", "Fuse 1+ 30W"], "SLS"),
  resin("Prusa", null, ["SL1", "SL1S SPEED"]),
  genericOf("Resin printer", "MSLA", "THREE_D_RESIN"),
  // Embroidery
  embroidery("Brother", "PR", ["PR680W", "PR1055X", "PR1060X"]),
  embroidery("Brother", "PE", ["PE800", "PE900"], "EMBROIDERY_SINGLE_NEEDLE"),
  embroidery("Tajima", null, ["SAI", "TMEZ-K", "TMBR", "TMEZ-KC"]),
  embroidery("Melco", null, ["EMT16X", "BRAVO"]),
  embroidery("Barudan", null, ["BEKY", "BEKT"]),
  embroidery("Ricoma", null, ["EM-1010", "MT-1502", "TC-1502"]),
  embroidery("Janome", "MB", ["MB-4S", "MB-7"]),
  { ...embroidery("Generic", null, ["Embroidery machine"]), verification: "NOT_IMPLEMENTED" },
  // Shop equipment
  {
    manufacturer: "Generic",
    technology: "HEAT_PRESS",
    workspaceFamily: "SHOP_EQUIPMENT",
    supportLevel: "CATALOG_ONLY",
    verification: "NOT_IMPLEMENTED",
    capabilities: { canReportJobState: no(handEquipment) },
    models: [
      "Heat press",
      "Cap press",
      "Mug press",
      "Tumbler press",
      "Conveyor dryer",
      "Flash dryer",
      "DTF powder shaker",
      "DTF curing oven",
      "Pretreatment machine",
      "Pretreatment dryer",
      "Resin wash station",
      "Resin cure station",
      "Filament dryer",
      "Fume extractor",
    ],
  },
];

/** Later corrections of seeded entries, by id. */
export type Override = { id: string } & Partial<Omit<LineupEntry, "id">>;

const overrides: Override[] = [
  {
    id: "brother-gt-361",
    supportLevel: "PHYSICALLY_VERIFIED",
    verification: "PARTIALLY_VERIFIED",
    capabilities: {
      canPrint: yesVerified,
      canWhiteInk: yesVerified,
      canDriverSend: yesVerified,
      canHeadClean: yesVerified,
      canUsbSend: no("This app's MAT raster encoding cannot be sent to the machine yet."),
      canReadInk: no("No ink reading has been taken from this machine by this app."),
    },
  },
];

/** Replaces fields of seeded entries; an id that matches no entry is a programming error. */
export function applyOverrides(entries: LineupEntry[], corrections: readonly Override[]): LineupEntry[] {
  const out = entries.slice();
  for (const fix of corrections) {
    const at = out.findIndex((e) => e.id === fix.id);
    if (at < 0)
      throw new Error(
        `override("${fix.id}") matched no seeded machine. Check the id — machineId() lowercases and hyphenates, so "Brother GT-361" is "brother-gt-361".`,
      );
    out[at] = { ...out[at]!, ...fix };
  }
  return out;
}

/** The line-up: printers first, the other machines after them. Checked when this module loads. */
export const lineup: readonly LineupEntry[] = applyOverrides(build([...printers, ...machines]), overrides);

// ---- Search and pairing ----

const haystack = (e: LineupEntry) =>
  squeeze(
    [e.manufacturer, e.family ?? "", e.model, e.technology, e.workspaceFamily, ...e.aliases]
      .join(" ")
      .toLowerCase(),
  );

/** Every word of the query, without hyphens, occurs in the entry's joined names; an empty query matches all. */
export function matchesSearch(entry: LineupEntry, query: string): boolean {
  const words = query.toLowerCase().split(/\s+/).map(squeeze).filter(Boolean);
  if (!words.length) return true;
  const text = haystack(entry);
  return words.every((w) => text.includes(w));
}

export const searchLineup = (query: string, entries: readonly LineupEntry[] = lineup) =>
  entries.filter((e) => matchesSearch(e, query));

const reduced = (text: string) => text.toLowerCase().replace(/[^a-z0-9]/g, "");

export const unpairedNote =
  "No catalogue entry matches this profile unambiguously. That is normal for a converted or OEM machine — its capabilities are whatever this profile says, not another model's.";

/** The entry a printer profile stands for: by id, else the one entry whose model or alias ends its name. */
export function pairProfile(
  profile: Pick<PrinterProfileData, "id" | "name">,
  entries: readonly LineupEntry[] = lineup,
): LineupEntry | null {
  const byId = entries.find((e) => e.id === profile.id);
  if (byId) return byId;
  const name = reduced(profile.name);
  if (!name) return null;
  const found = entries.filter(
    (e) =>
      matchesSearch(e, profile.name) &&
      [e.model, ...e.aliases].some((a) => {
        const r = reduced(a);
        return r.length > 0 && name.endsWith(r);
      }),
  );
  return found.length === 1 ? found[0]! : null;
}

// ---- Facts of a profile read with its pairing ----

export const bedNotMeasured =
  "this machine's bed has never been measured and no source this project holds states it — the database stores that as 0, which is not a size";

export function bedSize(
  profile: Pick<PrinterProfileData, "bedWidthMm" | "bedHeightMm">,
): ProvenancedValue<Size2> {
  const w = profile.bedWidthMm;
  const h = profile.bedHeightMm;
  if (!(w > 0) || !(h > 0)) return notKnown(bedNotMeasured);
  return known({ widthMm: w, heightMm: h }, "APP_RECORD");
}

/** The first "MDL:" device report in the profile's notes, as "MDL:{value}". */
export function deviceReport(notes: string | null | undefined): string | null {
  const m = /MDL:([A-Za-z0-9_.-]+)/.exec(notes ?? "");
  return m ? `MDL:${m[1]}` : null;
}

export function identityNote(report: string | null, entry: LineupEntry | null): string {
  if (!report) return "Nothing has been read from this machine, so its name here is the shop's.";
  const value = report.replace(/^MDL:/, "").toLowerCase();
  if (entry && value.includes(entry.model.toLowerCase())) return "The device's own reply names this model.";
  return "The device reports a broader family string than the name chosen here. That is consistent with this model and does not confirm it.";
}

/** Several entries together stand at the lowest support and the lowest verification among them. */
export function combineLevels(entries: readonly Pick<LineupEntry, "supportLevel" | "verification">[]) {
  if (!entries.length) return null;
  const low = <T extends string>(order: readonly T[], values: T[]) =>
    values.reduce((a, b) => (order.indexOf(b) < order.indexOf(a) ? b : a));
  return {
    supportLevel: low(
      supportLevels,
      entries.map((e) => e.supportLevel),
    ),
    verification: low(
      verificationLevels,
      entries.map((e) => e.verification),
    ),
  };
}

// ---- Model photos ----

export type DeviceKind = DeviceArtKind;

/** The model photos by device id; each is drawn as its device kind's line drawing. */
export const modelPhotoKinds: Record<string, DeviceKind> = {
  "brother-gt3xx-dtg": "garment",
  "zuzur-dtg": "garment",
  "zuzur-dtf": "film",
  "dtf-printer": "film",
  "zuzur-uv-flatbed": "flatbed",
  "uv-printer": "flatbed",
  "acmer-s2-laser": "laser",
  "vinyl-cutter": "cutter",
  "three-d-printing": "threeD",
  "design-only": "design",
  "shop-floor": "generic",
  "sublimation-file-prep": "film",
  "print-cut-file-prep": "cutter",
  embroidery: "embroidery",
};

const profileDevices: Record<string, string> = {
  "brother-gt-361": "brother-gt3xx-dtg",
  "zuzur-a3-l1800": "zuzur-dtg",
};

/** The device id whose photo shows a profile's machine, or null when none does. */
export const profileDeviceId = (profileId: string): string | null => profileDevices[profileId] ?? null;

/** The kind drawn for a model photo id; an unknown id has none. */
export const modelPhotoKind = (deviceId: string | null | undefined): DeviceKind | null =>
  deviceId ? (modelPhotoKinds[deviceId] ?? null) : null;
