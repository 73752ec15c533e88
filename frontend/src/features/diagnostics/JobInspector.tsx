// The Brother job inspector: what a GT-3 job file would print, read from the file alone. No device
// is opened; the registration target is only written to a file.
import { useState } from "react";
import type { MatJobReport, MatPreview, RegistrationTargetFile } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { openFileDialog } from "../../store/platform";
import { byteSize, inkLine, jobWarnings, platenText, resolutionText } from "./jobModel";

type Opened = { report: MatJobReport; preview: MatPreview | null };

function Report({ report: r, preview }: Opened) {
  const warnings = jobWarnings(r);
  return (
    <div aria-label="Job report">
      <p>
        <strong>
          {r.fileName} — {byteSize(r.fileBytes)}, {r.totalRecords} records
        </strong>
        {r.createdAt ? ` · ${r.createdAt}` : ""}
      </p>
      <p>{inkLine(r)}</p>
      <p className={r.selfCheckPassed ? "diag-tone--ok" : "diag-failure"}>
        {r.selfCheckPassed ? "Self-check passed." : "Self-check FAILED."} {r.selfCheckDetail}
      </p>
      {warnings.length > 0 && (
        <div role="group" aria-label="Check before printing">
          <h4>Check before printing</h4>
          <ul>
            {warnings.map((w) => (
              <li key={w} className="diag-warning">
                {w}
              </li>
            ))}
          </ul>
        </div>
      )}
      {preview && (
        <div role="group" aria-label="What this job lays down">
          <h4>What this job lays down</h4>
          <img
            className="diag-preview"
            src={preview.pngDataUri}
            width={preview.width}
            height={preview.height}
            alt={`Coverage preview, channels ${preview.channels.join(", ")}`}
          />
          <p className="muted">{preview.note}</p>
        </div>
      )}
      <h4>Job setup</h4>
      <dl className="biz-facts">
        <dt>Job name</dt>
        <dd>{r.jobName || "—"}</dd>
        <dt>Platen</dt>
        <dd>{platenText(r)}</dd>
        <dt>Resolution</dt>
        <dd>{resolutionText(r)}</dd>
        <dt>Ink mode</dt>
        <dd>
          {r.inkMode ?? "unrecognised — see caveats"}{" "}
          {r.usesWhite && <span className="biz-badge">WHITE INK</span>}
        </dd>
        <dt>Passes</dt>
        <dd>{r.passCount}</dd>
      </dl>
      <h4>Ink this job will fire</h4>
      {r.channels.length === 0 ? (
        <p>No raster data at all — this job fires no ink on any channel.</p>
      ) : (
        <table className="diag-table" aria-label="Ink this job will fire">
          <thead>
            <tr>
              <th>Channel</th>
              <th>Dots</th>
              <th>Page coverage</th>
              <th>Lines</th>
            </tr>
          </thead>
          <tbody>
            {r.channels.map((c) => (
              <tr key={c.code}>
                <td>
                  {c.code} {c.name}
                </td>
                <td>{c.dots}</td>
                <td>{c.pageCoveragePercent.toFixed(2)}%</td>
                <td>
                  {c.firstLine}–{c.lastLine}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <h4>
        Record types
        {r.undecodedTypeCount > 0 ? ` (${r.undecodedTypeCount} not decoded by this project)` : ""}
      </h4>
      <table className="diag-table" aria-label="Record types">
        <thead>
          <tr>
            <th>Type</th>
            <th>Meaning</th>
            <th>Count</th>
            <th>Payload</th>
          </tr>
        </thead>
        <tbody>
          {r.records.map((x) => (
            <tr key={x.typeId}>
              <td>{x.typeId}</td>
              <td>{x.name ?? "not decoded"}</td>
              <td>{x.count}</td>
              <td>{byteSize(x.payloadBytes)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <h4>What this report does not tell you</h4>
      <ul>
        {r.caveats.map((c) => (
          <li key={c}>{c}</li>
        ))}
      </ul>
    </div>
  );
}

export function JobInspector() {
  const [opened, setOpened] = useState<Opened | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [target, setTarget] = useState<RegistrationTargetFile | null>(null);
  const inspect = useApp((s) => s.inspectMatJob);
  const composeTarget = useApp((s) => s.composeInspectorTarget);

  const open = async () => {
    const [filePath] = await openFileDialog({
      multiple: false,
      title: "Choose a Brother GT-3 job file",
      filters: [
        { name: "Brother GT-3 job", extensions: ["arp", "arx4", "mat"] },
        { name: "All files", extensions: ["*"] },
      ],
    });
    if (!filePath) return;
    setBusy(true);
    setFailure(null);
    const read = await inspect(filePath);
    setOpened(read.kind === "done" ? read.value : null);
    if (read.kind === "failed") setFailure(read.text);
    setBusy(false);
  };

  const compose = async () => {
    setBusy(true);
    setFailure(null);
    const composed = await composeTarget();
    if (composed.kind === "done") setTarget(composed.value);
    else setFailure(composed.text);
    setBusy(false);
  };

  return (
    <section className="diag-card" aria-label="Brother Job Inspector">
      <header>
        <h3>Brother Job Inspector</h3>
        <button type="button" className="button" disabled={busy} onClick={() => void open()}>
          {opened ? "Open another job…" : "Open a GT-3 job file…"}
        </button>{" "}
        <button
          type="button"
          className="button"
          disabled={busy}
          title="Contacts no printer. Printing the target on scrap settles where a raster coordinate lands on the platen."
          onClick={() => void compose()}
        >
          Compose registration target…
        </button>
        <p className="muted">
          Reads a GT-3 "MAT" job file and reports what it would print — read-only, with no device opened. This
          application can compose such jobs (with its own substitute halftone tables, so not byte-identical to
          Brother's filter) but cannot send one to a printer.
        </p>
      </header>
      {target && (
        <div className="diag-built" role="status" aria-label="Registration target">
          <p>
            Wrote {target.path} — {target.bytes} bytes, {target.widthPx}×{target.heightPx} px.
          </p>
          <p>{target.disclaimer}</p>
          <p className="maint-pre">{target.expectation}</p>
          <p>Open it with the button above to verify it against its own counter records before printing.</p>
        </div>
      )}
      {failure && (
        <p className="diag-failure" role="alert">
          {failure}
        </p>
      )}
      {opened ? (
        <Report report={opened.report} preview={opened.preview} />
      ) : (
        <p className="muted">
          A GT-3 job file is otherwise opaque: opening one shows its platen, resolution, white use and the ink
          on each channel before a garment is loaded.
        </p>
      )}
    </section>
  );
}
