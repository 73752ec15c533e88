// The add-printer form: the owner corrects or completes what a machine reported and keeps it as a
// draft, then may preview, send or save a printer report of it.
import { useCallback, useEffect, useRef, useState } from "react";
import type { AddPrinterForm, Draft } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";
import { WhatWasRead } from "./WhatWasRead";
import {
  addableFacts,
  controlLabels,
  factInputs,
  factLabel,
  factValueText,
  initialRows,
  isSizeTriple,
  rowProblem,
  sourceBadgeClass,
  sourceLabels,
  type FactRow,
} from "./identificationModel";
import { ReportSection } from "./ReportSection";

const store = () => appStore.getState();

type Props = { deviceKey: string; onChanged?: () => void };

export function AddPrinterFormView({ deviceKey, onChanged }: Props) {
  const [form, setForm] = useState<AddPrinterForm | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const alive = useRef(true);
  useEffect(
    () => () => {
      alive.current = false;
    },
    [],
  );
  useEffect(() => {
    let current = true;
    setForm(null);
    setLoadError(null);
    store()
      .loadAddPrinterForm(deviceKey)
      .then((f) => current && setForm(f))
      .catch((e: unknown) => current && setLoadError(errorText(e)));
    return () => {
      current = false;
    };
  }, [deviceKey, generation]);
  const reload = useCallback(() => setGeneration((g) => g + 1), []);

  if (loadError) return <p role="alert">{loadError}</p>;
  if (!form) return <p className="muted">Loading what was read…</p>;
  return (
    <FormBody key={generation} form={form} deviceKey={deviceKey} onChanged={onChanged} reload={reload} />
  );
}

function FormBody({
  form,
  deviceKey,
  onChanged,
  reload,
}: Props & { form: AddPrinterForm; reload: () => void }) {
  const [name, setName] = useState(form.suggestedName);
  const [rows, setRows] = useState<FactRow[]>(() => initialRows(form));
  const [texts, setTexts] = useState<Record<string, string>>({});
  const [draft, setDraft] = useState<Draft | null>(form.draft ?? null);
  const [adding, setAdding] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const addable = Object.keys(addableFacts).filter((k) => !rows.some((r) => r.key === k));
  const choice = addable.includes(adding) ? adding : (addable[0] ?? "");
  const edit = (key: string, value: unknown) =>
    setRows((rs) => rs.map((r) => (r.key === key ? { ...r, value, confirmed: true } : r)));

  const save = async () => {
    setError(null);
    const problem = rowProblem(rows);
    if (problem) return setError(problem);
    setBusy(true);
    try {
      const saved = await store().savePrinterDraft({ deviceKey, displayName: name, facts: factInputs(rows) });
      setDraft(saved);
      setTexts({});
      setRows(
        Object.entries(saved.profile.facts).map(([key, fact]) => ({
          key,
          value: fact.value,
          confirmed: false,
          base: fact,
        })),
      );
      onChanged?.();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    setError(null);
    setBusy(true);
    try {
      await store().deletePrinterDraft(deviceKey);
      setDraft(null);
      onChanged?.();
      reload();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <section className="idn-form" aria-label={draft ? "Your draft for this machine" : "Add this printer"}>
      <h4>{draft ? "Your draft for this machine" : "Add this printer"}</h4>
      <WhatWasRead fingerprint={form.fingerprint} />
      {form.catalogMatch && (
        <p>
          Quorvex matched this to {form.catalogMatch.displayName}. Your draft replaces that match on this
          computer.
        </p>
      )}
      {form.notes.map((n, i) => (
        <p key={i} className="muted">
          {n}
        </p>
      ))}
      <label className="idn-form__name">
        Machine name{" "}
        <input type="text" maxLength={120} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {rows.length === 0 ? (
        <p>No facts known. Add the ones you know; anything left out stays “Not known”.</p>
      ) : (
        <ul className="idn-form__rows" aria-label="Facts">
          {rows.map((row) => {
            const label = factLabel(row.key);
            const mine = row.confirmed || !row.base;
            const source = mine ? "OWNER_CONFIRMED" : row.base!.source;
            return (
              <li key={row.key} aria-label={label}>
                <span className="idn-fact__label">{label}</span>{" "}
                <RowEditor
                  row={row}
                  label={label}
                  text={texts[row.key]}
                  onText={(t, value) => {
                    setTexts((ts) => ({ ...ts, [row.key]: t }));
                    edit(row.key, value);
                  }}
                  onValue={(value) => edit(row.key, value)}
                />{" "}
                <span
                  className={sourceBadgeClass(source)}
                  title={mine ? "Becomes: confirmed by you" : row.base!.note}
                >
                  {sourceLabels[source]}
                </span>{" "}
                <label>
                  <input
                    type="checkbox"
                    checked={row.confirmed}
                    disabled={!row.base}
                    onChange={(e) =>
                      setRows((rs) =>
                        rs.map((r) => (r.key === row.key ? { ...r, confirmed: e.target.checked } : r)),
                      )
                    }
                  />{" "}
                  I confirm this
                </label>{" "}
                <button
                  type="button"
                  className="button button--ghost"
                  onClick={() => setRows((rs) => rs.filter((r) => r.key !== row.key))}
                >
                  Remove
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {addable.length > 0 && (
        <div className="idn-form__add">
          <label>
            Add a fact you know…{" "}
            <select value={choice} onChange={(e) => setAdding(e.target.value)}>
              {addable.map((k) => (
                <option key={k} value={k}>
                  {factLabel(k)}
                </option>
              ))}
            </select>
          </label>{" "}
          <button
            type="button"
            className="button"
            onClick={() =>
              setRows((rs) => [
                ...rs,
                { key: choice, value: addableFacts[choice]!(), confirmed: true, base: null },
              ])
            }
          >
            Add
          </button>
        </div>
      )}
      <p className="muted">
        Saved on this computer only. A draft gives {controlLabels.READ_STATUS.toLowerCase()} at most: it never
        unlocks control of the machine.
      </p>
      <button type="button" className="button button--primary" disabled={busy} onClick={() => void save()}>
        {draft ? "Save changes" : "Save draft"}
      </button>{" "}
      {draft && (
        <button type="button" className="button" disabled={busy} onClick={() => void remove()}>
          Delete draft
        </button>
      )}
      {error && <p role="alert">{error}</p>}
      {draft && (
        <>
          <p role="status">
            Saved {new Date(draft.updatedAt).toLocaleString()}. Identify the machine again to use it.
          </p>
          <ReportSection deviceKey={deviceKey} />
        </>
      )}
    </section>
  );
}

type EditorProps = {
  row: FactRow;
  label: string;
  text: string | undefined;
  onText: (text: string, value: unknown) => void;
  onValue: (value: unknown) => void;
};

/** Three sizes for a size triple, a text field for text and numbers, else the value as read-only text. */
function RowEditor({ row, label, text, onText, onValue }: EditorProps) {
  const { value } = row;
  if (isSizeTriple(value)) {
    return (
      <span className="idn-form__triple">
        {(["x", "y", "z"] as const).map((axis) => (
          <label key={axis}>
            {axis.toUpperCase()}{" "}
            <input
              type="number"
              min={0}
              aria-label={`${label} ${axis.toUpperCase()}`}
              value={value[axis] === 0 ? "" : String(value[axis])}
              onChange={(e) => {
                const n = e.target.value === "" ? 0 : Number(e.target.value);
                onValue({ ...value, [axis]: Number.isFinite(n) ? n : 0 });
              }}
            />
          </label>
        ))}
      </span>
    );
  }
  if (typeof value === "string" || typeof value === "number") {
    const numeric = typeof (row.base?.value ?? value) === "number";
    return (
      <input
        type="text"
        aria-label={label}
        value={text ?? String(value)}
        onChange={(e) => {
          const t = e.target.value;
          const n = Number(t);
          onText(t, numeric && t.trim() !== "" && Number.isFinite(n) ? n : t);
        }}
      />
    );
  }
  return <span className="idn-fact__value">{factValueText(value)}</span>;
}
