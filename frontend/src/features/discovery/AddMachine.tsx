import { useState } from "react";
import type { CupsQueueInfo, InkSystem, PrintMode } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import type { MachineForm } from "./addMachine";
import {
  addedNotice,
  bedForName,
  bedWording,
  formProblems,
  inkSystemLabels,
  machineProfile,
  modeLabels,
  modeOrder,
  modesFor,
  queueAdded,
  startForm,
} from "./addMachine";

/** Records a machine the shop owns as a printer profile, from a CUPS queue or by hand. */
export function AddMachine({ queues }: { queues: CupsQueueInfo[] }) {
  const profiles = useApp((s) => s.profiles);
  const [form, setForm] = useState<MachineForm | null>(null);
  const [saving, setSaving] = useState(false);

  return (
    <section className="add-machine" aria-label="Add a machine">
      <h3>Add a machine</h3>
      <p>
        Records that your shop owns this machine, so it can be chosen in the printer picker and printed to
        through CUPS. It needs no cable and no power — a queue is enough.
      </p>
      {queues.length === 0 ? (
        <p className="muted">
          No CUPS print queues were found, so there is nothing to add from. You can still add a machine by
          hand.
        </p>
      ) : (
        <ul className="add-machine__queues">
          {queues.map((q) => {
            const added = queueAdded(q, profiles);
            return (
              <li key={q.name}>
                <strong>{q.name.replace(/_/g, " ")}</strong> <span className="muted">{q.deviceUri}</span>
                {q.driver && <span className="muted"> Driver: {q.driver}</span>}{" "}
                {added ? (
                  <button
                    type="button"
                    className="button"
                    disabled
                    title="A machine in your shop already uses this queue."
                  >
                    Already added
                  </button>
                ) : (
                  <button
                    type="button"
                    className="button"
                    disabled={saving}
                    onClick={() => setForm(startForm(q))}
                  >
                    Add this one
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <button type="button" className="button" disabled={saving} onClick={() => setForm(startForm(null))}>
        Add a machine by hand
      </button>
      {form && (
        <MachineFormView
          form={form}
          saving={saving}
          onChange={setForm}
          onCancel={() => setForm(null)}
          onAdd={async () => {
            const state = appStore.getState();
            if (formProblems(form, state.profiles).length) return;
            const bed = bedForName(form.name);
            const profile = machineProfile(
              form,
              state.profiles.map((p) => p.id),
              new Date().toISOString(),
              bed,
            );
            setSaving(true);
            try {
              const outcome = await state.saveProfile(profile);
              if (outcome.kind !== "done") return;
              appStore.getState().setActiveProfile(profile.id);
              setForm(null);
              appStore.getState().pushNotice("info", addedNotice(profile.name, bed));
            } finally {
              setSaving(false);
            }
          }}
        />
      )}
    </section>
  );
}

function MachineFormView({
  form,
  saving,
  onChange,
  onCancel,
  onAdd,
}: {
  form: MachineForm;
  saving: boolean;
  onChange: (f: MachineForm) => void;
  onCancel: () => void;
  onAdd: () => Promise<void>;
}) {
  const profiles = useApp((s) => s.profiles);
  const problems = formProblems(form, profiles);
  const bed = bedForName(form.name);
  const toggle = (m: PrintMode, on: boolean) =>
    onChange({ ...form, modes: modeOrder.filter((x) => (x === m ? on : form.modes.includes(x))) });
  return (
    <form
      className="add-machine__form"
      aria-label="Machine details"
      onSubmit={(e) => {
        e.preventDefault();
        void onAdd();
      }}
    >
      <p>
        {form.queue
          ? `From the queue "${form.queue.name}". A queue gives a name, a URI and a driver string; everything below is yours to state, because nothing in a queue says what ink is loaded or what a machine prints.`
          : "Nothing is known about this machine yet — everything below is yours to state."}
      </p>
      <label>
        Name
        <input
          value={form.name}
          placeholder="What you call it in the shop"
          disabled={saving}
          onChange={(e) => onChange({ ...form, name: e.target.value })}
        />
      </label>
      <label>
        Ink loaded
        <select
          value={form.inkSystem}
          disabled={saving}
          onChange={(e) => {
            const ink = e.target.value as InkSystem;
            onChange({ ...form, inkSystem: ink, modes: modesFor(ink) });
          }}
        >
          {Object.entries(inkSystemLabels).map(([k, v]) => (
            <option key={k} value={k}>
              {v}
            </option>
          ))}
        </select>
      </label>
      <fieldset>
        <legend>What it prints</legend>
        {modeOrder.map((m) => (
          <label key={m}>
            <input
              type="checkbox"
              checked={form.modes.includes(m)}
              disabled={saving}
              onChange={(e) => toggle(m, e.target.checked)}
            />{" "}
            {modeLabels[m]}
          </label>
        ))}
      </fieldset>
      {bed ? (
        <p>
          This name matches the catalogue&apos;s <strong>{bed.model}</strong>, so the bed is set from the
          vendor&apos;s published data sheet: <strong>{bedWording(bed)}</strong> (source: {bed.source}). It is
          not a measurement of your unit. The channel map is recorded as <strong>unverified</strong>.
        </p>
      ) : (
        <p>
          The bed will be recorded as <strong>not measured</strong>, and the channel map as{" "}
          <strong>unverified</strong>. Neither is guessed — both can be filled in later from the Printer
          panel.
        </p>
      )}
      {problems.map((p) => (
        <p key={p.field} role="alert" className="add-machine__problem">
          {p.text}
        </p>
      ))}
      <button type="submit" className="button button--primary" disabled={saving || problems.length > 0}>
        {saving ? "Adding…" : "Add machine"}
      </button>
      <button type="button" className="button" disabled={saving} onClick={onCancel}>
        Cancel
      </button>
    </form>
  );
}
