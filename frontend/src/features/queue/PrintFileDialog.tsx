// Saves the page a send to the GT-3 would print as a PNG, for printing by hand. Nothing is sent.
import { useState } from "react";
import type { JobData, PrintPageExport } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import { fileSafeName } from "./queueRules";

export type PrintFileDialogProps = { job: JobData; onClose: () => void };

export function PrintFileDialog({ job, onClose }: PrintFileDialogProps) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [saved, setSaved] = useState<PrintPageExport | null>(null);
  const dtf = job.settings.mode === "DTF";
  const exportPrintPage = useApp((s) => s.exportPrintPage);
  const openPrintPage = useApp((s) => s.openPrintPage);

  const choose = async () => {
    const dest = await saveFileDialog({
      defaultPath: `${fileSafeName(job.name)} — print page.png`,
      filters: [{ name: "PNG image", extensions: ["png"] }],
    });
    if (!dest) return;
    setSaving(true);
    setError(null);
    const exported = await exportPrintPage(job.id, dest);
    if (exported.kind === "done") setSaved(exported.saved);
    else setError(`Could not save the print page: ${exported.text}`);
    setSaving(false);
  };

  const openPage = async (path: string) => {
    setError(null);
    const opened = await openPrintPage(path);
    if (opened.kind !== "done") setError(opened.text);
  };

  return (
    <Modal label={`Save print file — ${job.name}`} onClose={onClose} busy={saving}>
      <h2>Save print file — {job.name}</h2>
      <p>
        Saves the exact page Send to GT-3 would print, so you can print it yourself. Nothing is sent, and the
        job is not marked printed.
      </p>
      {saved ? (
        <div data-testid="print-file-result">
          <p>{saved.path}</p>
          <p>
            {saved.widthPx} × {saved.heightPx} px at {saved.dpi} dpi — {saved.widthMm.toFixed(1)} ×{" "}
            {saved.heightMm.toFixed(1)} mm{saved.mirrored ? ", mirrored" : ""}.
          </p>
          <h3>Set these in the Brother print dialog</h3>
          <ul>
            {saved.driverSettings.map((d) => (
              <li key={d.setting}>
                <strong>{d.setting}</strong>: {d.value} <span className="muted">— {d.why}</span>
              </li>
            ))}
          </ul>
          <p className="biz-warning">
            Printing this page yourself from another program has not been tried from this app on the GT-3. The
            app's own send adds a filter option the Brother driver needs from the command line; a program's
            print dialog sets its own. Check the first one comes out before relying on it.
          </p>
        </div>
      ) : (
        <p className="muted">
          The page is rendered at the same resolution a send uses, with the same placement
          {dtf ? " and the same DTF mirror" : ""}.
        </p>
      )}
      {error && (
        <p role="alert" className="biz-warning">
          {error}
        </p>
      )}
      <footer className="biz-actions modal__foot">
        {!saved && (
          <button type="button" disabled={saving} onClick={() => void choose()}>
            {saving ? "Rendering…" : "Choose where to save…"}
          </button>
        )}
        {saved && (
          <button type="button" onClick={() => void openPage(saved.path)}>
            Open page
          </button>
        )}
        <button type="button" disabled={saving} onClick={onClose}>
          {saved ? "Close" : "Cancel"}
        </button>
      </footer>
    </Modal>
  );
}
