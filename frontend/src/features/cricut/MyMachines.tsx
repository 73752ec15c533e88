// My Machines: the cutters the shop owns, each naming a catalogue model, one of them the default for
// new projects; and what Cricut documents for the model in view.
import { useState } from "react";
import type { OwnedMachine } from "../../api/records.gen";
import { useApp } from "../../store/appStore";
import { displayName, machineById, machines } from "./catalogue";
import { FactList } from "./FactList";
import { checkOwnedMachine, cleanOwnedMachine, newOwnedMachine } from "./records";
import { FormActions, Problems, useRecordForm } from "./FormParts";
import { RecordHeader } from "./RecordHeader";

const statement =
  "Quorvex does not connect to these machines: Cricut Design Space does. Each model's abilities come from Cricut's own pages, with the page and the date it was read, quoted verbatim where they are Cricut's words and marked as a chart cell or as pieces of a page where Quorvex assembled them. Anything Cricut does not state is marked not documented.";

/** The model the screen starts on: the first owned machine's, else the first in the catalogue. */
export const firstChosenModel = (owned: readonly OwnedMachine[]): string =>
  owned[0]?.profileId ?? machines[0]?.id ?? "";

export function MyMachines({ onBack }: { onBack: () => void }) {
  const unit = useApp((s) => s.cut.unit);
  const owned = useApp((s) => s.cut.ownedMachines);
  const saving = useApp((s) => s.cut.savingMachine);
  const { saveMachine, deleteMachine } = useApp((s) => s.cutActions);
  const pushNotice = useApp((s) => s.pushNotice);
  const [chosen, setChosen] = useState(() => firstChosenModel(owned));
  const { form, problems, setProblems, asking, setAsking, open, edit } = useRecordForm<OwnedMachine>();

  function choose(profileId: string) {
    setChosen(profileId);
    if (form && form.id === "") open(newOwnedMachine(profileId, form.isDefault));
    else if (form) open(null);
  }

  async function save() {
    if (!form) return;
    const found = checkOwnedMachine(form);
    if (found.length > 0) return setProblems(found);
    const result = await saveMachine(cleanOwnedMachine(form));
    if (result.kind === "busy") return;
    if (result.kind === "failed") return setProblems([result.text]);
    open(result.record);
    pushNotice("success", `Saved “${result.record.nickname}” to your machines.`);
  }

  async function remove() {
    if (!form?.id) return;
    const nickname = form.nickname.trim();
    const result = await deleteMachine(form.id);
    if (result.kind === "failed") {
      setAsking(false);
      return pushNotice("error", `Could not remove “${nickname}”: ${result.text}`);
    }
    open(null);
    pushNotice(
      "success",
      `Removed “${nickname}” from your machines. Projects that used it will ask you to choose again.`,
    );
  }

  const shown = machineById(form ? form.profileId : chosen) ?? machineById(chosen);

  return (
    <main className="cut-records">
      <RecordHeader title="My Machines" statement={statement} onBack={onBack} />
      <div className="cut-records__body">
        <div className="cut-records__column">
          <section className="cut-records__list" aria-labelledby="owned-heading">
            <div className="cut-records__list-head">
              <h3 id="owned-heading">Your machines</h3>
              <button
                type="button"
                className="button"
                onClick={() => open(newOwnedMachine(chosen, owned.length === 0))}
              >
                Add machine
              </button>
            </div>
            {owned.length === 0 ? (
              <p>None yet. Pick a model below, then Add machine.</p>
            ) : (
              <ul aria-label="Your machines">
                {owned.map((m) => {
                  const profile = machineById(m.profileId);
                  return (
                    <li key={m.id}>
                      <button type="button" className="cut-records__row" onClick={() => open(m)}>
                        <span className="cut-records__name">{m.nickname}</span>
                        <span className="cut-records__meta">
                          {profile ? displayName(profile) : "Model not in the catalogue"}
                        </span>
                        {m.isDefault && <span className="chip chip--accent">Default</span>}
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
          <section className="cut-records__list" aria-labelledby="models-heading">
            <h3 id="models-heading">Cricut models</h3>
            <ul aria-label="Cricut models">
              {machines.map((p) => (
                <li key={p.id}>
                  <button
                    type="button"
                    className="cut-records__row"
                    aria-pressed={p.id === chosen}
                    onClick={() => choose(p.id)}
                  >
                    <span className="cut-records__name">{displayName(p)}</span>
                    <span className="cut-records__meta">{p.series} series</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        </div>
        <div className="cut-records__column">
          {form && (
            <form
              className="cut-records__form"
              aria-label="Machine"
              onSubmit={(e) => {
                e.preventDefault();
                void save();
              }}
            >
              <h3>{form.id ? form.nickname : "Add a machine"}</h3>
              <Problems problems={problems} />
              <label className="field">
                <span>Model</span>
                <select
                  aria-label="Model"
                  value={form.profileId}
                  onChange={(e) => edit({ profileId: e.target.value })}
                >
                  {!machineById(form.profileId) && (
                    <option value={form.profileId}>Model not in the catalogue</option>
                  )}
                  {machines.map((p) => (
                    <option key={p.id} value={p.id}>
                      {displayName(p)}
                    </option>
                  ))}
                </select>
              </label>
              <label className="field">
                <span>Nickname</span>
                <input
                  aria-label="Nickname"
                  value={form.nickname}
                  onChange={(e) => edit({ nickname: e.target.value })}
                />
              </label>
              <label className="field field--inline">
                <input
                  type="checkbox"
                  checked={form.isDefault}
                  onChange={(e) => edit({ isDefault: e.target.checked })}
                />{" "}
                Default machine for new projects
              </label>
              <label className="field">
                <span>Notes</span>
                <textarea
                  aria-label="Notes"
                  value={form.notes}
                  onChange={(e) => edit({ notes: e.target.value })}
                />
              </label>
              <FormActions
                saving={saving}
                saveLabel="Save machine"
                saved={Boolean(form.id)}
                removeLabel="Remove"
                confirmLabel="Remove for good"
                asking={asking}
                setAsking={setAsking}
                onRemove={() => void remove()}
                onClose={() => open(null)}
              />
            </form>
          )}
          {shown && (
            <section className="cut-records__facts" aria-labelledby="documents-heading">
              <h3 id="documents-heading">What Cricut documents</h3>
              <p className="cut-records__name">{displayName(shown)}</p>
              <span className="chip chip--accent">Controlled by {shown.controlApp}</span>
              <FactList profile={shown} unit={unit} />
              <ul className="cut-records__notes" aria-label="Notes on this model">
                {shown.notes.map((n) => (
                  <li key={n}>{n}</li>
                ))}
              </ul>
            </section>
          )}
        </div>
      </div>
    </main>
  );
}
