// The hardware checklist of the native PRINT path: every physical check ticked before printing.
import { useMemo, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useApp } from "../../store/appStore";
import { gateFactsOf, jobPrintGate } from "./jobGate";
import { Modal } from "../../components/Modal";
import type { ChecklistItem } from "./checklist";
import { ChecklistRows, useTicks } from "./ChecklistRows";
import { checksLeftText } from "./checklist";

export type ChecklistDialogProps = {
  fileName: string;
  items: ChecklistItem[];
  simulated: boolean;
  onCancel: () => void;
  /**
   * Runs the print with the items' texts as they were ticked; the dialog stays open and cannot be
   * cancelled until it settles.
   */
  onConfirm: (confirmed: ReadonlySet<string>) => Promise<unknown>;
  measure: { artworkId: string; run: () => Promise<boolean> } | null;
  /** Why this print cannot start; while any, the list is shown but cannot be confirmed. */
  blocked?: readonly string[];
};

export function ChecklistDialog({
  fileName,
  items,
  simulated,
  onCancel,
  onConfirm,
  measure,
  blocked = [],
}: ChecklistDialogProps) {
  const ticks = useTicks(items);
  const [starting, setStarting] = useState(false);
  const left = checksLeftText(items, ticks.ticked);
  return (
    <Modal label="Hardware Checklist" onClose={onCancel} busy={starting} className="checklist-dialog">
      <h2>Hardware Checklist</h2>
      <p>Confirm each physical check before printing “{fileName}”.</p>
      {simulated && (
        <p className="simulation-note" role="note">
          <span className="simulation-banner">SIMULATION</span> This print runs on the simulator — no hardware
          will move.
        </p>
      )}
      {blocked.length > 0 && (
        <div className="checklist-dialog__blocked" role="alert">
          <strong>This print cannot start:</strong>
          <ul>
            {blocked.map((r) => (
              <li key={r}>{r}</li>
            ))}
          </ul>
        </div>
      )}
      <ChecklistRows
        items={items}
        ticks={ticks}
        bulkMinimum={2}
        aloneNote={(k) =>
          `The ${k} marked “App cannot detect” stay separate — nothing but your eyes is behind those.`
        }
        allComputedNote="Every item here was computed by the app."
        measure={measure}
      />
      <p>
        <button type="button" className="button" disabled>
          Send Test Pattern instead
        </button>{" "}
        <span className="muted">Available once test patterns are built</span>
      </p>
      <footer className="checklist-dialog__footer modal__foot">
        {left && <span role="status">{left}</span>}
        <button type="button" className="button" onClick={onCancel} disabled={starting}>
          Cancel
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={left !== null || starting || blocked.length > 0}
          onClick={() => {
            setStarting(true);
            void onConfirm(ticks.keys).finally(() => setStarting(false));
          }}
        >
          {starting ? "Starting…" : "Confirm & Print"}
        </button>
      </footer>
    </Modal>
  );
}

/** The checklist of a job already in the queue, printed on the connected printer once confirmed. */
export function JobPrintDialog({ jobId, onClose }: { jobId: string; onClose: () => void }) {
  const facts = useApp(useShallow(gateFactsOf));
  const gate = useMemo(() => jobPrintGate(facts, jobId), [facts, jobId]);
  const print = useApp((s) => s.printQueuedJob);
  const measure = useApp((s) => s.measureArtworkPureWhite);
  const artworkId = gate.artworkId;
  return (
    <ChecklistDialog
      fileName={gate.fileName}
      items={gate.items}
      simulated={gate.simulated}
      blocked={gate.readiness.reasons}
      measure={artworkId ? { artworkId, run: () => measure(artworkId) } : null}
      onCancel={onClose}
      onConfirm={async (confirmed) => {
        if ((await print(jobId, confirmed)).kind === "done") onClose();
      }}
    />
  );
}
