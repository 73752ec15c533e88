// The material library: the stock the shop really has, with its sizes, what is left on each roll and
// its own settings notes. Nothing is pre-filled.
import type { CraftMaterial, CraftMaterialCategory } from "../../api/records.gen";
import { craftMaterialCategoryNames } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import { tools } from "./catalogue";
import type { LengthField, MaterialForm } from "./records";
import {
  categoryLabels,
  convertFormUnit,
  formFromMaterial,
  isHeatTransfer,
  materialFromForm,
  newMaterialForm,
} from "./records";
import { FormActions, Problems, useRecordForm } from "./FormParts";
import { RecordHeader } from "./RecordHeader";
import type { Unit } from "./units";
import { formatLength } from "./units";

const mirroredTitle =
  "Heat-transfer material is cut mirrored. The export is not mirrored unless you choose that in a project; Design Space’s Mirror switch does it.";

function rowText(m: CraftMaterial, unit: Unit): string {
  let text = categoryLabels[m.category] ?? m.category;
  if (typeof m.widthMm === "number") text += ` · ${formatLength(m.widthMm, unit, true)} wide`;
  if (typeof m.remainingLengthMm === "number")
    text += ` · ${formatLength(m.remainingLengthMm, unit, true)} left`;
  return text;
}

export function MaterialLibrary({ onBack }: { onBack: () => void }) {
  const unit = useApp((s) => s.cut.unit);
  const materials = useApp((s) => s.cut.materials);
  const saving = useApp((s) => s.cut.savingMaterial);
  const { saveMaterial, deleteMaterial } = useApp((s) => s.cutActions);
  const pushNotice = useApp((s) => s.pushNotice);
  const { form, setForm, problems, setProblems, asking, setAsking, open, edit } =
    useRecordForm<MaterialForm>();
  const editLength = (field: LengthField, text: string) =>
    setForm((f) => (f ? { ...f, lengths: { ...f.lengths, [field]: text } } : f));

  async function save() {
    if (!form) return;
    const built = materialFromForm(form, unit);
    if (!built.ok) return setProblems(built.problems);
    const result = await saveMaterial(built.material);
    if (result.kind === "busy") return;
    if (result.kind === "failed") return setProblems([result.text]);
    // The unit may have been switched while the save ran: the stored record is shown in the unit the
    // fields are labelled with now, or its lengths would be read back in the wrong one.
    open(formFromMaterial(result.record, appStore.getState().cut.unit));
    pushNotice("success", `Saved “${result.record.name}” to your material library.`);
  }

  async function remove() {
    if (!form) return;
    const name = form.name.trim();
    const result = await deleteMaterial(form.id);
    if (result.kind === "failed") {
      setAsking(false);
      return pushNotice("error", `Could not delete “${name}”: ${result.text}`);
    }
    open(null);
    pushNotice("success", `Deleted “${name}”. Projects that used it will say the material is missing.`);
  }

  const lengthInput = (field: LengthField, label: string, placeholder: string) => (
    <label className="field">
      <span>{label}</span>
      <input
        aria-label={label}
        value={form?.lengths[field] ?? ""}
        placeholder={placeholder}
        inputMode="decimal"
        onChange={(e) => editLength(field, e.target.value)}
      />
    </label>
  );
  const textInput = (
    key: "name" | "manufacturer" | "productLine" | "colorName" | "finish",
    label: string,
    placeholder?: string,
  ) => (
    <label className="field">
      <span>{label}</span>
      <input
        aria-label={label}
        value={form?.[key] ?? ""}
        placeholder={placeholder}
        onChange={(e) => edit({ [key]: e.target.value })}
      />
    </label>
  );

  return (
    <main className="cut-records">
      <RecordHeader
        title="Material Library"
        statement="Your materials, as you record them. Nothing is pre-filled: sizes, remaining lengths and settings are yours. Remaining length lets preflight say whether a job fits what is left on the roll."
        onBack={onBack}
        onUnitChange={(from, to) => setForm((f) => (f ? convertFormUnit(f, from, to) : f))}
      />
      <div className="cut-records__body">
        <section className="cut-records__list" aria-labelledby="materials-heading">
          <div className="cut-records__list-head">
            <h3 id="materials-heading">Materials</h3>
            <button type="button" className="button" onClick={() => open(newMaterialForm())}>
              Add material
            </button>
          </div>
          {materials.length === 0 ? (
            <p>No materials yet. Add the vinyl, HTV, card and paper you actually use.</p>
          ) : (
            <ul aria-label="Materials">
              {materials.map((m) => (
                <li key={m.id}>
                  <button
                    type="button"
                    className="cut-records__row"
                    onClick={() => open(formFromMaterial(m, unit))}
                  >
                    <span
                      className="swatch"
                      aria-hidden="true"
                      style={{ background: typeof m.colorHex === "string" ? m.colorHex : "transparent" }}
                    />
                    <span className="cut-records__name">{m.name}</span>
                    <span className="cut-records__meta">{rowText(m, unit)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
        {!form ? (
          <p className="cut-records__hint">Choose a material to edit it, or add a new one.</p>
        ) : (
          <form
            className="cut-records__form"
            aria-label="Material"
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <h3>{form.id === "" ? "New material" : form.name.trim() || "Material"}</h3>
            {isHeatTransfer(form.category) && (
              <span className="chip chip--accent" title={mirroredTitle}>
                Cut mirrored — Mirror ON in Design Space
              </span>
            )}
            <Problems problems={problems} />
            {textInput("name", "Name")}
            <label className="field">
              <span>Type</span>
              <select
                aria-label="Type"
                value={form.category}
                onChange={(e) => edit({ category: e.target.value as CraftMaterialCategory })}
              >
                {craftMaterialCategoryNames.map((c) => (
                  <option key={c} value={c}>
                    {categoryLabels[c]}
                  </option>
                ))}
              </select>
            </label>
            {textInput("manufacturer", "Manufacturer")}
            {textInput("productLine", "Product line")}
            <fieldset className="field">
              <legend>Swatch colour</legend>
              <label>
                <input
                  type="checkbox"
                  checked={form.hasColor}
                  onChange={(e) => edit({ hasColor: e.target.checked })}
                />{" "}
                Record a swatch
              </label>
              <input
                type="color"
                aria-label="Swatch colour"
                value={/^#[0-9a-fA-F]{6}$/.test(form.colorHex) ? form.colorHex.toLowerCase() : "#000000"}
                disabled={!form.hasColor}
                onChange={(e) => edit({ colorHex: e.target.value })}
              />
            </fieldset>
            {textInput("colorName", "Colour name")}
            {textInput("finish", "Finish", "e.g. matte, gloss")}
            {lengthInput("width", `Width (${unit})`, "Not recorded")}
            {lengthInput("remaining", `Remaining length (${unit})`, "Not tracked")}
            {lengthInput("sheet", `Sheet length (${unit})`, "Roll / not recorded")}
            {lengthInput("thickness", "Thickness (millimetres)", "Not recorded")}
            <label className="field">
              <span>Notes</span>
              <textarea
                aria-label="Notes"
                value={form.notes}
                onChange={(e) => edit({ notes: e.target.value })}
              />
            </label>
            <label className="field">
              <span>Your own settings notes</span>
              <textarea
                aria-label="Your own settings notes"
                placeholder="What works for you on your machine — the app does not supply settings."
                value={form.settingsNotes}
                onChange={(e) => edit({ settingsNotes: e.target.value })}
              />
            </label>
            <fieldset className="field cut-records__tools">
              <legend>Tools you use with it</legend>
              {tools.map((t) => (
                <label key={t.id}>
                  <input
                    type="checkbox"
                    aria-label={t.name}
                    checked={form.toolIds.includes(t.id)}
                    onChange={(e) =>
                      edit({
                        toolIds: e.target.checked
                          ? [...form.toolIds, t.id]
                          : form.toolIds.filter((id) => id !== t.id),
                      })
                    }
                  />{" "}
                  {t.name}
                </label>
              ))}
            </fieldset>
            <FormActions
              saving={saving}
              saveLabel="Save material"
              saved={form.id !== ""}
              removeLabel="Delete"
              confirmLabel="Delete for good"
              asking={asking}
              setAsking={setAsking}
              onRemove={() => void remove()}
              onClose={() => open(null)}
            />
          </form>
        )}
      </div>
    </main>
  );
}
