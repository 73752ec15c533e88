// How the Vendor Package Inspector words a scan: its summary line and the catalogue's short hashes.
import type { VendorPackageReport } from "../../api/records.gen";
import { localTime } from "../maintenance";
import { counted, formatSize } from "./inspectionModel";

/** The catalogue shows this many leading characters of a file's SHA-256; the tooltip has it whole. */
export const shortHashLength = 10;

export const shortHash = (sha256: string) => sha256.slice(0, shortHashLength);

export const vendorSummary = (
  r: Pick<VendorPackageReport, "rootPath" | "fileCount" | "totalBytes" | "generatedAt">,
) =>
  `Scanned ${r.rootPath} — ${counted(r.fileCount, "file")}, ${formatSize(r.totalBytes)} · ${localTime(r.generatedAt)}`;
