// "Send to Quorvex (optional)": the printer report previewed exactly as it would be sent, sent to
// the maker's service, or saved as a file.
import { useState } from "react";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";

const store = () => appStore.getState();

type Line = { kind: "status" | "alert"; text: string } | null;

export function ReportSection({ deviceKey }: { deviceKey: string }) {
  const [preview, setPreview] = useState<string | null>(null);
  const [busy, setBusy] = useState<"preview" | "send" | "save" | null>(null);
  const [line, setLine] = useState<Line>(null);

  const run = async (what: "preview" | "send" | "save", work: () => Promise<Line>) => {
    setBusy(what);
    setLine(null);
    try {
      setLine(await work());
    } catch (e) {
      setLine({ kind: "alert", text: errorText(e) });
    } finally {
      setBusy(null);
    }
  };
  const previewReport = () =>
    run("preview", async () => {
      setPreview(await store().printerReportText(deviceKey));
      return null;
    });
  const send = () =>
    run("send", async () => {
      const outcome = await store().sendPrinterReport(deviceKey, preview ?? "");
      if (outcome.kind === "changed") setPreview(outcome.preview);
      return { kind: outcome.kind === "sent" ? "status" : "alert", text: outcome.text };
    });
  const save = () =>
    run("save", async () => {
      const text = await store().printerReportText(deviceKey);
      setPreview(text);
      const path = await store().savePrinterReportFile(text);
      return path ? { kind: "status", text: `Saved: ${path}` } : null;
    });

  return (
    <section className="idn-report" aria-label="Send to Quorvex (optional)">
      <h5>Send to Quorvex (optional)</h5>
      <p>
        Helps Quorvex support this model. Sent only when you press Send, and only what the preview shows: what
        the machine answered and your draft. No artwork, no project files, no other devices, no port, host or
        queue names. Reports are kept for 12 months.
      </p>
      <button
        type="button"
        className="button button--ghost"
        onClick={() =>
          void store()
            .openPrivacyPolicy()
            .catch((e: unknown) => setLine({ kind: "alert", text: errorText(e) }))
        }
      >
        Privacy policy ↗
      </button>{" "}
      <button type="button" className="button" disabled={busy !== null} onClick={() => void previewReport()}>
        {preview === null ? "Preview report" : "Preview again"}
      </button>{" "}
      <button
        type="button"
        className="button button--primary"
        disabled={busy !== null || preview === null}
        onClick={() => void send()}
      >
        {busy === "send" ? "Sending…" : "Send to Quorvex"}
      </button>{" "}
      <button type="button" className="button" disabled={busy !== null} onClick={() => void save()}>
        Save report file…
      </button>
      {preview !== null && (
        <pre className="idn-report__preview" tabIndex={0} aria-label="Exactly what will be sent">
          {preview}
        </pre>
      )}
      {line && (
        <p role={line.kind} className={line.kind === "alert" ? "idn-report__error" : undefined}>
          {line.text}
        </p>
      )}
    </section>
  );
}
