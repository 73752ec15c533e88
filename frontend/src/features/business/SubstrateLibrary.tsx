// The substrate library: the list and one editor under it.
import { useState } from "react";
import type {
  ColorClass,
  CostUnit,
  PrintMode,
  SubstrateCategory,
  SubstrateData,
} from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import { useApp } from "../../store/appStore";
import {
  categoryLabels,
  costText,
  costUnitLabels,
  modeLabels,
  newSubstrate,
  parseSubstrateEdit,
  surfaceLabels,
} from "./substrates";
import { Badge, EditorForm } from "./parts";

type Editing = { record: SubstrateData; cost: string; thickness: string };

const editingOf = (record: SubstrateData): Editing => ({
  record,
  cost: typeof record.costPerUnit === "number" ? String(record.costPerUnit) : "",
  thickness: typeof record.maxThicknessMm === "number" ? String(record.maxThicknessMm) : "",
});

function Choice<T extends string>({
  id,
  label,
  value,
  labels,
  onChange,
}: {
  id: string;
  label: string;
  value: T;
  labels: Record<T, string>;
  onChange: (v: T) => void;
}) {
  return (
    <>
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value} onChange={(e) => onChange(e.target.value as T)}>
        {(Object.keys(labels) as T[]).map((k) => (
          <option key={k} value={k}>
            {labels[k]}
          </option>
        ))}
      </select>
    </>
  );
}

function SubstrateEditor({ editing, onClose }: { editing: Editing; onClose: () => void }) {
  const save = useApp((s) => s.saveSubstrateData);
  const notify = useApp((s) => s.pushNotice);
  const [e, setE] = useState(editing);
  const [saving, setSaving] = useState(false);
  const r = e.record;
  const set = (patch: Partial<SubstrateData>) => setE({ ...e, record: { ...r, ...patch } });
  const builtin = editing.record.builtin;

  const submit = async () => {
    const parsed = parseSubstrateEdit(r, e.cost, e.thickness);
    if (!parsed.ok) {
      notify("error", parsed.error);
      return;
    }
    setSaving(true);
    const saved = await save(parsed.substrate);
    setSaving(false);
    if (saved.kind === "done") onClose();
  };
  const text = (id: string, label: string, key: "name" | "pretreatNotes" | "cureNotes" | "notes") => (
    <>
      <label htmlFor={id}>{label}</label>
      <input id={id} value={r[key]} onChange={(ev) => set({ [key]: ev.target.value })} />
    </>
  );
  const check = (id: string, label: string, key: "whiteUnderbaseDefault" | "pretreatRequired") => (
    <>
      <label htmlFor={id}>{label}</label>
      <input id={id} type="checkbox" checked={r[key]} onChange={(ev) => set({ [key]: ev.target.checked })} />
    </>
  );
  return (
    <EditorForm
      label="Substrate editor"
      busy={saving}
      busyText="Saving…"
      submitText={builtin ? "Save copy" : "Save"}
      onSubmit={() => void submit()}
      onCancel={onClose}
    >
      <h3>
        {builtin
          ? `Copy of "${editing.record.name}"`
          : editing.record.id
            ? `Edit "${editing.record.name}"`
            : "New substrate"}
      </h3>
      {builtin && (
        <p className="biz-note muted">
          This is a built-in starting point — saving creates an editable copy and leaves the original
          untouched.
        </p>
      )}
      {text("substrate-name", "Name", "name")}
      <Choice<SubstrateCategory>
        id="substrate-category"
        label="Category"
        value={r.category}
        labels={categoryLabels}
        onChange={(category) => set({ category })}
      />
      <Choice<PrintMode>
        id="substrate-mode"
        label="Print mode"
        value={r.printMode}
        labels={modeLabels}
        onChange={(printMode) => set({ printMode })}
      />
      <Choice<ColorClass>
        id="substrate-surface"
        label="Surface"
        value={r.colorClass}
        labels={surfaceLabels}
        onChange={(colorClass) => set({ colorClass })}
      />
      {check("substrate-white", "White underbase by default", "whiteUnderbaseDefault")}
      {check("substrate-pretreat", "Pretreat required", "pretreatRequired")}
      {text("substrate-pretreat-notes", "Pretreat notes", "pretreatNotes")}
      {text("substrate-cure-notes", "Cure notes", "cureNotes")}
      <label htmlFor="substrate-thickness">Max thickness (mm, optional)</label>
      <input
        id="substrate-thickness"
        inputMode="decimal"
        value={e.thickness}
        onChange={(ev) => setE({ ...e, thickness: ev.target.value })}
      />
      <label htmlFor="substrate-cost">Cost (optional)</label>
      <input
        id="substrate-cost"
        inputMode="decimal"
        value={e.cost}
        onChange={(ev) => setE({ ...e, cost: ev.target.value })}
      />
      <Choice<CostUnit>
        id="substrate-cost-unit"
        label="Cost unit"
        value={r.costUnit}
        labels={costUnitLabels}
        onChange={(costUnit) => set({ costUnit })}
      />
      {text("substrate-notes", "Notes", "notes")}
    </EditorForm>
  );
}

export function SubstrateLibrary() {
  const substrates = useApp((s) => s.substrates);
  const remove = useApp((s) => s.removeSubstrate);
  const [editing, setEditing] = useState<Editing | null>(null);
  return (
    <section aria-label="Substrate library">
      <div className="biz-actions">
        <h2>Substrate library</h2>
        <button type="button" className="button" onClick={() => setEditing(editingOf(newSubstrate()))}>
          New substrate
        </button>
      </div>
      <p className="biz-note muted">
        Built-in entries are documented industry-generic starting points, not measurements — verify them on
        your equipment. They cannot be deleted, and editing one saves a copy. A recorded cost adds a substrate
        line to the estimates above.
      </p>
      {substrates.length === 0 ? (
        <p className="muted">Substrate library is empty.</p>
      ) : (
        <table className="biz-table" aria-label="Substrates">
          <thead>
            <tr>
              <th>Name</th>
              <th>Category</th>
              <th>Mode</th>
              <th>Surface</th>
              <th>White base</th>
              <th>Cost</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {substrates.map((s) => (
              <tr key={s.id}>
                <td>
                  {s.name}{" "}
                  {s.builtin && (
                    <Badge title="Shipped starting point — read-only; editing saves a copy">Built-in</Badge>
                  )}
                </td>
                <td>{categoryLabels[s.category]}</td>
                <td>{modeLabels[s.printMode]}</td>
                <td>{surfaceLabels[s.colorClass]}</td>
                <td>{s.whiteUnderbaseDefault ? "Default ON" : "Default OFF"}</td>
                <td>{costText(s) ?? "—"}</td>
                <td className="biz-actions">
                  <button
                    type="button"
                    className="button button--ghost"
                    onClick={() => setEditing(editingOf(s))}
                  >
                    {s.builtin ? "Edit copy" : "Edit"}
                    <span className="biz-sr">{` ${s.name}`}</span>
                  </button>
                  {!s.builtin && (
                    <ConfirmButton confirmLabel="Delete?" onConfirm={() => void remove(s.id)}>
                      Delete<span className="biz-sr">{` ${s.name}`}</span>
                    </ConfirmButton>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {editing && (
        <SubstrateEditor
          key={editing.record.id || "new"}
          editing={editing}
          onClose={() => setEditing(null)}
        />
      )}
    </section>
  );
}
