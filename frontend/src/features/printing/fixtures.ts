// Small records shared by the printing tests.
import type { CupsQueueInfo, JobData, JobStatus } from "../../api/records.gen";
import { defaultJobSettings } from "../../model/jobSettings";
import type { Placement, Platen, PrinterProfile } from "../../model/records";

export const platen: Platen = {
  id: "platen-a4",
  name: "A4 platen",
  category: "DTG",
  notes: "",
  builtin: true,
  widthMm: 210,
  heightMm: 297,
  marginLeftMm: 0,
  marginTopMm: 0,
  marginRightMm: 0,
  marginBottomMm: 0,
  originXMm: 5,
  originYMm: 7,
};

export const placement: Placement = {
  xMm: 10,
  yMm: 10,
  widthMm: 100,
  heightMm: 80,
  rotationDeg: 0,
  mirrored: false,
};

export const dtgProfile: PrinterProfile = {
  id: "zuzur",
  name: "ZUZUR A3",
  supportedModes: ["DTG", "DTF", "UV_FLATBED"],
  inkSystem: "DTG_TEXTILE",
  channels: [
    { slot: 0, role: "CYAN", mappingState: "SUPPORTED" },
    { slot: 1, role: "WHITE", mappingState: "SUPPORTED" },
  ],
  baseEngine: "Epson L800",
  printerType: "FLATBED",
  connection: "USB",
  bedWidthMm: 297,
  bedHeightMm: 420,
  notes: "",
  builtin: true,
};

export const gt3Profile: PrinterProfile = {
  ...dtgProfile,
  id: "gt3",
  name: "Brother GT-361",
  supportedModes: ["DTG"],
  baseEngine: "Brother GT-3",
};

export const settings = defaultJobSettings("DTG");

export const job = (id: string, status: JobStatus, extra: Partial<JobData> = {}): JobData => ({
  id,
  name: `Job ${id}`,
  artworkId: "art-1",
  platenId: platen.id,
  printerProfileId: dtgProfile.id,
  placement,
  settings,
  status,
  quantity: 1,
  completedQuantity: 0,
  queuePosition: 0,
  createdAt: "2026-01-01T00:00:00Z",
  updatedAt: "2026-01-01T00:00:00Z",
  ...extra,
});

export const queue = (
  name: string,
  state: string | null,
  extra: Partial<CupsQueueInfo> = {},
): CupsQueueInfo => ({
  name,
  deviceUri: "file:///dev/null",
  state,
  ...extra,
});
