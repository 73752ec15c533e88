// The Vendor Package Inspector: a catalogue of a vendor's driver folder or USB stick, with what it
// says about interoperability and its CMYK profiles ready to copy into the colour store. Vendor
// files are only read; nothing in the folder is run or changed.
import { memo, useEffect, useState } from "react";
import type { VendorFileEntry } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { openFolderDialog } from "../../store/platform";
import { ReportExportButton } from "./ReportExportButton";
import { counted, formatSize } from "./inspectionModel";
import { shortHash, vendorSummary } from "./vendorModel";

// A file's detail lines, drawn only once the list is folded open: a package at the file cap has
// tens of thousands of them.
function DetailLines({ details }: { details: string[] }) {
  const [open, setOpen] = useState(false);
  return (
    <details onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>{counted(details.length, "detail")}</summary>
      {open && (
        <ul>
          {details.map((d, i) => (
            <li key={i}>{d}</li>
          ))}
        </ul>
      )}
    </details>
  );
}

const EntryRow = memo(function EntryRow({ e }: { e: VendorFileEntry }) {
  return (
    <tr>
      <td>{e.relPath}</td>
      <td>{e.category}</td>
      <td>{formatSize(e.sizeBytes)}</td>
      <td>
        <code title={e.sha256}>{shortHash(e.sha256)}</code>
      </td>
      <td>{e.details.length === 0 ? "none" : <DetailLines details={e.details} />}</td>
    </tr>
  );
});

// Rows drawn per step: a catalogue of 20,000 files fills in a step at a time, so the page keeps
// answering while it does.
const catalogueStep = 1000;

// The catalogue's rows, added a step at a time after the first; drawn again only for a new report
// (an import running elsewhere on the card leaves them be).
const CatalogueRows = memo(function CatalogueRows({ entries }: { entries: VendorFileEntry[] }) {
  const [drawn, setDrawn] = useState({ entries, count: catalogueStep });
  const count = drawn.entries === entries ? drawn.count : catalogueStep;
  useEffect(() => {
    if (count >= entries.length) return;
    const next = window.setTimeout(() => setDrawn({ entries, count: count + catalogueStep }), 0);
    return () => window.clearTimeout(next);
  }, [entries, count]);
  return (
    <>
      {entries.slice(0, count).map((e, i) => (
        // Two names that are not UTF-8 may read alike once decoded: the position keeps rows apart.
        <EntryRow key={i} e={e} />
      ))}
    </>
  );
});

export function VendorPackageCard() {
  const report = useApp((s) => s.vendorReport);
  const scanning = useApp((s) => s.vendorScanRunning);
  const importing = useApp((s) => s.vendorIccImporting);

  const scan = async () => {
    const dir = await openFolderDialog("Choose the vendor software folder or USB stick");
    if (dir) await appStore.getState().scanVendorPackage(dir);
  };

  return (
    <section className="diag-card" aria-label="Vendor Package Inspector">
      <header>
        <h3>Vendor Package Inspector</h3>
        <button type="button" className="button" disabled={scanning} onClick={() => void scan()}>
          {scanning ? "Scanning…" : report ? "Scan another folder…" : "Choose folder to scan…"}
        </button>{" "}
        <ReportExportButton
          files="ZUZUR-Vendor-Report"
          notYet={report ? null : "Scan a vendor folder first"}
          prompt="Choose a folder for the vendor package report"
          onFolder={(dir) => appStore.getState().exportVendorReport(dir)}
        />
      </header>
      <p className="muted">
        Vendor files are opened read-only and never modified. Windows programs and drivers are catalogued by
        name, size and hash only — never executed.
      </p>
      {!report ? (
        <p>
          Choose the vendor&apos;s software folder or USB stick: every file is catalogued with its size,
          SHA-256 and category, and text configurations and ICC profile headers are parsed.
        </p>
      ) : (
        <>
          <p aria-label="Scan summary">{vendorSummary(report)}</p>
          <h4>Interop findings</h4>
          {report.interopFindings.length === 0 ? (
            <p className="muted">No interoperability findings were extracted from this package.</p>
          ) : (
            <ul aria-label="Interop findings">
              {report.interopFindings.map((f, i) => (
                <li key={i}>{f}</li>
              ))}
            </ul>
          )}
          <h4>Importable ICC profiles ({report.importableIcc.length})</h4>
          {report.importableIcc.length === 0 ? (
            <p className="muted">
              No CMYK output ICC profiles suitable for import were found in this package.
            </p>
          ) : (
            <ul aria-label="Importable ICC profiles">
              {report.importableIcc.map((rel) => (
                <li key={rel}>
                  <code>{rel}</code>{" "}
                  <button
                    type="button"
                    className="button"
                    aria-label={`Import ${rel}`}
                    disabled={importing !== null}
                    title="Copy this profile into the colour-management store (the vendor file itself is untouched)"
                    onClick={() => void appStore.getState().importVendorIccFrom(report.rootPath, rel)}
                  >
                    {importing === rel ? "Importing…" : "Import"}
                  </button>
                </li>
              ))}
            </ul>
          )}
          <h4>File catalog ({report.entries.length})</h4>
          <div className="diag-scroll">
            <table aria-label="File catalog">
              <thead>
                <tr>
                  <th>Path</th>
                  <th>Category</th>
                  <th>Size</th>
                  <th>SHA-256</th>
                  <th>Details</th>
                </tr>
              </thead>
              <tbody>
                <CatalogueRows entries={report.entries} />
              </tbody>
            </table>
          </div>
        </>
      )}
    </section>
  );
}
