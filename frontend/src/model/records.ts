// The records the front end exchanges with the back end, as far as the frame and the shared rules
// read them. Lengths are millimetres; every other unit is in the field's name.

export type PrintMode = "DTG" | "DTF" | "UV_FLATBED";
export const printModes: readonly PrintMode[] = ["DTG", "DTF", "UV_FLATBED"];

export type Placement = {
  xMm: number;
  yMm: number;
  widthMm: number;
  heightMm: number;
  rotationDeg: number;
  mirrored: boolean;
};

export type Platen = {
  id: string;
  name: string;
  widthMm: number;
  heightMm: number;
  marginLeftMm: number;
  marginTopMm: number;
  marginRightMm: number;
  marginBottomMm: number;
  originXMm?: number;
  originYMm?: number;
};

export type ArtworkRecord = {
  id: string;
  fileName: string;
  widthPx: number;
  heightPx: number;
  dpiX: number;
  dpiY: number;
  sourcePath?: string | null;
  [key: string]: unknown;
};

export type UnderbaseSource = "TRANSPARENCY" | "LUMINANCE";

export type UnderbaseSettings = {
  enabled: boolean;
  source?: UnderbaseSource;
  density: number;
  maxWhite: number;
  minWhite: number;
  chokeMm: number;
  spreadMm: number;
  gamma: number;
  threshold: number;
  highlightWhite: boolean;
  blackKnockout: boolean;
  transparencyCompensation: number;
};

export type ColorSettings = {
  cmykIccId: string | null;
  renderingIntent: string;
  totalInkLimit: number;
  channelLimitC: number;
  channelLimitM: number;
  channelLimitY: number;
  channelLimitK: number;
  brightness?: number;
  contrast?: number;
  toneCurve?: [number, number][];
};

export type MediaKind = "ROLL_FILM" | "SHEET_FILM" | "FLAT_OBJECT" | "CYLINDER";

export type PrintMedia = {
  kind: MediaKind;
  rollWidthMm: number | null;
  rollLengthMm: number | null;
  diameterMm: number | null;
  printableHeightMm: number | null;
  seamDeg: number;
};

export type InkOutput = "WHITE_AND_COLOR" | "COLOR_ONLY" | "WHITE_ONLY";

export type JobSettings = {
  mode: PrintMode;
  quality: string;
  inkOrder: "WHITE_THEN_COLOR" | "COLOR_THEN_WHITE";
  color: ColorSettings;
  underbase: UnderbaseSettings;
  inkDensity: number;
  garmentType: string;
  garmentColor: string;
  garmentSize: string;
  substrate: string | null;
  objectHeightMm: number | null;
  substrateId: string | null;
  inkOutput?: InkOutput;
  media?: PrintMedia | null;
  screening?: unknown;
  brushMask?: unknown;
  texture?: unknown;
};

export type InkRole = "CYAN" | "MAGENTA" | "YELLOW" | "BLACK" | "WHITE" | "WHITE2" | "VARNISH" | "UNASSIGNED";
export type InkSystem = "DTG_TEXTILE" | "DTF_PIGMENT" | "UV" | "CUSTOM";

export type PrinterProfile = {
  id: string;
  name: string;
  supportedModes?: PrintMode[];
  inkSystem?: InkSystem;
  channels?: { role?: InkRole }[];
  baseEngine?: string;
  printerType?: string;
  [key: string]: unknown;
};

export type JobData = {
  id: string;
  name: string;
  status: string;
  printerProfileId?: string | null;
  createdAt?: string;
  [key: string]: unknown;
};

export type HistoryEntry = {
  id?: string;
  job?: JobData;
  [key: string]: unknown;
};
