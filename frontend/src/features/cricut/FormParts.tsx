// What the material and machine forms share: their state, the list of problems and the row of
// actions, where removing a saved record asks again before it goes.
import { useState } from "react";

export function Problems({ problems }: { problems: string[] }) {
  if (problems.length === 0) return null;
  return (
    <ul className="cut-records__errors" role="alert">
      {problems.map((p) => (
        <li key={p}>{p}</li>
      ))}
    </ul>
  );
}

export function FormActions(props: {
  saving: boolean;
  saveLabel: string;
  /** Whether the record is stored, so that it can be removed. */
  saved: boolean;
  removeLabel: string;
  confirmLabel: string;
  asking: boolean;
  setAsking: (asking: boolean) => void;
  onRemove: () => void;
  onClose: () => void;
}) {
  return (
    <div className="cut-records__actions">
      <button type="submit" className="button button--primary" disabled={props.saving}>
        {props.saving ? "Saving…" : props.saveLabel}
      </button>
      {props.saved &&
        (props.asking ? (
          <>
            <button type="button" className="button" onClick={() => props.setAsking(false)}>
              Keep
            </button>
            <button type="button" className="button button--danger" onClick={props.onRemove}>
              {props.confirmLabel}
            </button>
          </>
        ) : (
          <button type="button" className="button" onClick={() => props.setAsking(true)}>
            {props.removeLabel}
          </button>
        ))}
      <button type="button" className="button" onClick={props.onClose}>
        Close
      </button>
    </div>
  );
}

/** An editing form's state: the open record (or none), its problems and the removal question. */
export function useRecordForm<T extends object>() {
  const [form, setForm] = useState<T | null>(null);
  const [problems, setProblems] = useState<string[]>([]);
  const [asking, setAsking] = useState(false);
  const open = (next: T | null) => {
    setForm(next);
    setProblems([]);
    setAsking(false);
  };
  const edit = (change: Partial<T>) => setForm((f) => (f ? { ...f, ...change } : f));
  return { form, setForm, problems, setProblems, asking, setAsking, open, edit };
}
