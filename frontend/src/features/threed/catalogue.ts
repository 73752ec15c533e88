// The 3D printers the workspace knows: their build volumes as the vendors publish them. No unit of
// these has been measured or connected; each entry says where its figures come from.
import type { BuildVolumeMm } from "../../api/records.gen";

export type Footprint = "RECTANGULAR" | "CIRCULAR";

export type PrinterPreparation = {
  technology: string;
  nozzle: string;
  extruder: string;
  maxHotend: string;
  materials: readonly string[];
  slicers: readonly string[];
  control: "SLICER_HANDOFF_ONLY";
};

export type PrinterProfile = {
  id: string;
  displayName: string;
  volume: BuildVolumeMm;
  provenance: string;
  footprint: Footprint;
  preparation?: PrinterPreparation;
  sourceNote: string;
};

const box = (x: number, y: number, z: number): BuildVolumeMm => ({
  minXMm: 0,
  maxXMm: x,
  minYMm: 0,
  maxYMm: y,
  minZMm: 0,
  maxZMm: z,
});

const qidiMaterials = ["PLA", "ABS", "ASA", "PETG", "TPU", "PA", "PC", "Carbon/glass-fibre reinforced"];
const qidiSlicers = ["QIDI Studio", "OrcaSlicer", "PrusaSlicer"];
const notMeasured = "No unit has been measured or connected.";

const qidi = (
  id: string,
  displayName: string,
  volume: BuildVolumeMm,
  extra: Partial<PrinterPreparation> = {},
): PrinterProfile => ({
  id,
  displayName,
  volume,
  provenance: "VENDOR_PUBLISHED",
  footprint: "RECTANGULAR",
  preparation: {
    technology: "FDM",
    nozzle: "0.4 mm",
    extruder: "Direct drive",
    maxHotend: "370 °C (stated)",
    materials: qidiMaterials,
    slicers: qidiSlicers,
    control: "SLICER_HANDOFF_ONLY",
    ...extra,
  },
  sourceNote: `Build volume from QIDI's published data sheet for the ${displayName}. ${notMeasured}`,
});

/** The built-in catalogue; the first entry is the default. */
export const printerCatalogue: readonly PrinterProfile[] = [
  {
    id: "xyz-davinci-color-mini",
    displayName: "XYZprinting da Vinci Color mini",
    volume: box(130, 130, 130),
    provenance: "VENDOR_PUBLISHED",
    footprint: "RECTANGULAR",
    sourceNote: `Build volume from XYZprinting's published data sheet. ${notMeasured}`,
  },
  {
    id: "qidi-x-plus",
    displayName: "QIDI X-Plus",
    volume: box(270, 200, 200),
    provenance: "VENDOR_PUBLISHED",
    footprint: "RECTANGULAR",
    preparation: {
      technology: "FDM",
      nozzle: "0.4 mm",
      extruder: "Direct drive",
      maxHotend: "300 °C (stated)",
      materials: ["PLA", "ABS", "PETG", "TPU", "Nylon", "PC", "CF blends"],
      slicers: ["QIDI Print", "Cura", "Simplify3D", "PrusaSlicer"],
      control: "SLICER_HANDOFF_ONLY",
    },
    sourceNote: `Build volume from QIDI's published data sheet for the X-Plus. ${notMeasured}`,
  },
  qidi("qidi-max4", "QIDI Max4", box(390, 390, 340)),
  qidi("qidi-q2", "QIDI Q2", box(270, 270, 256)),
  qidi("qidi-q2c", "QIDI Q2C", box(270, 270, 256)),
  qidi("qidi-plus4", "QIDI Plus4", box(305, 305, 280), { slicers: ["QIDI Studio"] }),
  qidi("qidi-plus5", "QIDI Plus5", box(320, 320, 300)),
  qidi("qidi-makebuddy-smart5", "MakeBuddy Smart5 (QIDI)", box(180, 180, 180), {
    maxHotend: "300 °C (stated)",
    materials: ["PLA", "PETG"],
  }),
  {
    id: "flsun-super-racer",
    displayName: "FLSUN Super Racer",
    volume: { minXMm: -130, maxXMm: 130, minYMm: -130, maxYMm: 130, minZMm: 0, maxZMm: 330 },
    provenance: "VENDOR_PUBLISHED",
    footprint: "CIRCULAR",
    preparation: {
      technology: "Delta FDM",
      nozzle: "0.4 mm Volcano",
      extruder: "Bowden · BMG dual drive",
      maxHotend: "260 °C (stated)",
      materials: ["PLA", "ABS", "PETG", "Wood-filled PLA"],
      slicers: ["FLSUN Cura", "Cura", "PrusaSlicer"],
      control: "SLICER_HANDOFF_ONLY",
    },
    sourceNote: `Build volume from FLSUN's published data sheet (a round bed of 260 mm). ${notMeasured}`,
  },
];

export const defaultPrinter: PrinterProfile = printerCatalogue[0]!;

export const findPrinter = (id: string): PrinterProfile | undefined =>
  printerCatalogue.find((p) => p.id === id);

export const provenanceLabel = (p: PrinterProfile): string =>
  p.provenance === "VENDOR_PUBLISHED" ? "Vendor published" : "Owner entered";

export const footprintLabel = (p: PrinterProfile): string =>
  p.footprint === "CIRCULAR" ? "Round bed" : "Rectangular bed";

const mm = (v: number) => String(Math.round(v * 100) / 100);

/** "270 × 200 × 200 mm": the volume's size on each axis. */
export function volumeSizeText(v: BuildVolumeMm): string {
  return `${mm(v.maxXMm - v.minXMm)} × ${mm(v.maxYMm - v.minYMm)} × ${mm(v.maxZMm - v.minZMm)} mm`;
}

/** The bed's middle on X and Y. */
export const bedCentre = (v: BuildVolumeMm): [number, number] => [
  (v.minXMm + v.maxXMm) / 2,
  (v.minYMm + v.maxYMm) / 2,
];
