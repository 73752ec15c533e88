// The transport log: every printer-facing operation this session with its safety class, read
// every 5 seconds while shown. Rows that did not change are not drawn again.
import { memo, useEffect, useMemo, useState } from "react";
import { unbuiltCommands } from "../../api/commands.gen";
import type { TransportLogEntry } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { saveFileDialog } from "../../store/platform";
import { entryKey } from "./diagnosticsSlice";
import { classLabel, classTone } from "./labModel";
import { startPolling, transportLogRefreshMs } from "./polling";

const exportBuilt = !unbuiltCommands.includes("export_transport_log");
const exportNotBuilt =
  "Exporting the transport log is not available in this build yet; the rows below are all there is.";

const localClock = (iso: string) => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleTimeString(undefined, { hour12: false });
};

/** Entry keys made unique by counting repeats, so a row keeps its key when older rows drop off. */
function rowKeys(log: TransportLogEntry[]): string[] {
  const seen = new Map<string, number>();
  return log.map((e) => {
    const k = entryKey(e);
    const n = seen.get(k) ?? 0;
    seen.set(k, n + 1);
    return `${k}#${n}`;
  });
}

// A re-read list holds new objects: a row is drawn again only when its entry's fields changed.
const Row = memo(
  function Row({ e }: { e: TransportLogEntry }) {
    return (
      <tr>
        <td title={e.timestamp}>{localClock(e.timestamp)}</td>
        <td>{e.operation}</td>
        <td>
          <span className={`biz-badge diag-tone--${classTone[e.commandClass] ?? "neutral"}`}>
            {classLabel(e.commandClass)}
          </span>
        </td>
        <td>{e.interface}</td>
        <td>{e.direction}</td>
        <td>{e.length}</td>
        <td>{e.result}</td>
        <td>{e.printerState}</td>
      </tr>
    );
  },
  (a, b) => entryKey(a.e) === entryKey(b.e),
);

export function TransportLogCard() {
  const log = useApp((s) => s.transportLog);
  const [redact, setRedact] = useState(true);
  const keys = useMemo(() => rowKeys(log), [log]);
  useEffect(() => startPolling(() => appStore.getState().refreshTransportLog(), transportLogRefreshMs), []);

  const exportLog = async () => {
    const path = await saveFileDialog({
      defaultPath: "ZUZUR-Transport-Log.jsonl",
      filters: [{ name: "JSON Lines", extensions: ["jsonl"] }],
    });
    if (path) await appStore.getState().exportTransportLogTo(path, redact);
  };

  return (
    <section className="diag-card" aria-label="Transport Log">
      <header>
        <h3>Transport Log</h3>
        <label>
          <input type="checkbox" checked={redact} onChange={(e) => setRedact(e.target.checked)} /> Redact
          machine identifiers for public support posts
        </label>{" "}
        <button
          type="button"
          className="button"
          disabled={!exportBuilt || log.length === 0}
          title={
            !exportBuilt
              ? exportNotBuilt
              : log.length === 0
                ? "Nothing has been logged this session"
                : "Export the log as JSON Lines"
          }
          onClick={() => void exportLog()}
        >
          Export…
        </button>
      </header>
      {!exportBuilt && <p className="muted">{exportNotBuilt}</p>}
      {log.length === 0 ? (
        <p className="muted">No printer-facing operations logged this session.</p>
      ) : (
        // Focusable, so the rows can be scrolled from the keyboard.
        <div className="diag-scroll" tabIndex={0} role="region" aria-label="Transport log rows">
          <table className="diag-table" aria-label="Transport log">
            <caption>
              Every printer-facing operation this session with its safety classification, oldest first.
              Refreshes automatically every 5 seconds while this tab is open.
            </caption>
            <thead>
              <tr>
                <th>Time</th>
                <th>Operation</th>
                <th>Class</th>
                <th>Interface</th>
                <th>Direction</th>
                <th>Length</th>
                <th>Result</th>
                <th>Printer state</th>
              </tr>
            </thead>
            <tbody>
              {log.map((e, i) => (
                <Row key={keys[i]} e={e} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
