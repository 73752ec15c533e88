// The hardware checklist of the native PRINT path: every physical check ticked before printing.
import { useState } from "react";
import { Modal } from "../../components/Modal";
import type { ChecklistItem } from "./checklist";
import { ChecklistRows, useTicks } from "./ChecklistRows";
import { checksLeftText } from "./checklist";

export type ChecklistDialogProps = {
  fileName: string;
  items: ChecklistItem[];
  simulated: boolean;
  onCancel: () => void;
  /** Runs the print; the dialog stays open and cannot be cancelled until it settles. */
  onConfirm: () => Promise<void>;
  measure: { artworkId: string; run: () => Promise<boolean> } | null;
};

export function ChecklistDialog({
  fileName,
  items,
  simulated,
  onCancel,
  onConfirm,
  measure,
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
        <span className="muted">Available after Phase 6 calibration</span>
      </p>
      <footer className="checklist-dialog__footer">
        {left && <span role="status">{left}</span>}
        <button type="button" className="button" onClick={onCancel} disabled={starting}>
          Cancel
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={left !== null || starting}
          onClick={() => {
            setStarting(true);
            void onConfirm().finally(() => setStarting(false));
          }}
        >
          {starting ? "Starting…" : "Confirm & Print"}
        </button>
      </footer>
    </Modal>
  );
}
