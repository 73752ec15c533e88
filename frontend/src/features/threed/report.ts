// The parts of the sliced G-code report (`inspect_sliced_gcode`) the workspace reads. The back end
// writes every member; each is still read as possibly missing, so an older or damaged reply shows
// "Not stated" rather than breaking the view.
import type { GcodeInspectionReport } from "../../api/records.gen";

export type ReportClaim = {
  key?: string;
  rawValue?: string;
  mm?: number | null;
  value?: number | null;
  seconds?: number | null;
  note?: string;
};

export type ReportSetting = { key?: string; rawValue?: string; valuesDiffered?: boolean };

export type ReportMeasured = {
  extrudedNetMm?: number | null;
  extrusionInterpretation?: string;
  notes?: string[];
  layerCount?: number | null;
  movesSeen?: number;
  arcMovesSeen?: number;
};

export type FitVerdict = "FITS" | "EXCEEDS" | "CANNOT_BE_VERIFIED";

export type GcodeReport = {
  filePath?: string;
  fileName?: string;
  inspection?: {
    coverage?: { truncated?: boolean };
    claims?: {
      generatorName?: string | null;
      generatorVersion?: string | null;
      estimatedTime?: ReportClaim | null;
      filamentUsed?: ReportClaim | null;
      settings?: ReportSetting[];
    };
    measurement?: { measured?: ReportMeasured; noRecognisableMoves?: { detail?: string } };
    disagreements?: { subject?: string; claimed?: string; measured?: string; detail?: string }[];
    notes?: string[];
  };
  fit?: { verdict?: FitVerdict | string; blocking?: string[]; caveats?: string[] };
  notes?: string[];
};

/** The declared report is what this view reads: no cast, so a member it reads that the back end
 *  stops declaring fails here. */
export const asReport = (reply: GcodeInspectionReport): GcodeReport => reply;
