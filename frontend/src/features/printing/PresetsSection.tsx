// The inspector's presets: save the whole setup under a name, apply it again in one click, lock it,
// and move it between machines as a ".vraxpreset" file.
import { useEffect, useRef, useState } from "react";
import { ConfirmButton } from "../../components/ConfirmButton";
import { InspectorSection } from "../../components/InspectorSection";
import { printModeLabels } from "../../model/jobSettings";
import { useApp } from "../../store/appStore";
import { openFileDialog, saveFileDialog } from "../../store/platform";
import { presetFileName } from "./systemPrint";

const presetFilter = { name: "Quorvex Preset", extensions: ["vraxpreset"] };

/** The inline form that names a new preset; its text starts selected. */
export function PresetForm({ initialName, onClose }: { initialName: string; onClose: () => void }) {
  const [name, setName] = useState(initialName);
  const save = useApp((s) => s.saveCurrentAsPreset);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const submit = () => {
    if (!name.trim()) return;
    void save(name.trim()).then((o) => o.kind === "done" && onClose());
  };
  return (
    <form
      className="preset-form"
      aria-label="Save preset"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          onClose();
        }
      }}
    >
      <label>
        Preset name <input ref={field} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <button type="submit" className="button button--primary" disabled={!name.trim()}>
        Save
      </button>
      <button type="button" className="button" onClick={onClose}>
        Cancel
      </button>
    </form>
  );
}

export function PresetsSection() {
  const presets = useApp((s) => s.presets);
  const artwork = useApp((s) => s.artwork);
  const platens = useApp((s) => s.platens);
  const profiles = useApp((s) => s.profiles);
  const placed = useApp((s) => s.placement !== null);
  const apply = useApp((s) => s.applyJobPreset);
  const remove = useApp((s) => s.removePreset);
  const toggleLock = useApp((s) => s.togglePresetLock);
  const exportTo = useApp((s) => s.exportPresetTo);
  const importFrom = useApp((s) => s.importPresetFrom);
  const [formOpen, setFormOpen] = useState(false);

  const summary = (p: (typeof presets)[number]) =>
    [
      ...(p.artworkId ? [artwork.find((a) => a.id === p.artworkId)?.fileName ?? "design missing"] : []),
      printModeLabels[p.printMode],
      platens.find((x) => x.id === p.platenId)?.name ?? "missing platen",
      profiles.find((x) => x.id === p.printerProfileId)?.name ?? "missing profile",
    ].join(" · ");

  return (
    <InspectorSection
      title="Presets"
      meta={presets.length ? String(presets.length) : "None saved"}
      defaultOpen={false}
    >
      <div className="presets__toolbar">
        <button
          type="button"
          className="button"
          disabled={!placed}
          title={
            placed
              ? "Save the current design, mode, profile, platen, placement and settings"
              : "Place artwork on the platen first"
          }
          onClick={() => setFormOpen(true)}
        >
          Save current as preset…
        </button>
        <button
          type="button"
          className="button"
          title="Import a .vraxpreset file"
          onClick={() =>
            void openFileDialog({ multiple: false, filters: [presetFilter], title: "Import preset" }).then(
              (paths) => void (paths[0] ? importFrom(paths[0]) : null),
            )
          }
        >
          Import…
        </button>
      </div>
      {!placed && <p className="muted">Saving is available once artwork is placed on the platen.</p>}
      {formOpen && placed && <PresetForm initialName="" onClose={() => setFormOpen(false)} />}
      {presets.length === 0 ? (
        <p className="muted">
          A preset captures the design, print mode, printer profile, platen, placement and job settings so you
          can re-apply the whole setup in one click.
        </p>
      ) : (
        <ul className="presets__list" aria-label="Presets">
          {presets.map((p) => (
            <li key={p.id} className="presets__row" aria-label={p.name}>
              <div className="presets__name">
                <strong>{p.name}</strong>
                <button
                  type="button"
                  className="button button--ghost"
                  aria-pressed={p.locked}
                  aria-label={p.locked ? `Unlock preset ${p.name}` : `Lock preset ${p.name}`}
                  title={
                    p.locked
                      ? "Locked — protected from overwrite and deletion. Click to unlock."
                      : "Unlocked — click to lock and protect this preset from overwrite and deletion."
                  }
                  onClick={() => void toggleLock(p.id)}
                >
                  {p.locked ? "🔒" : "🔓"}
                </button>
              </div>
              <div className="muted">{summary(p)}</div>
              <div className="presets__actions">
                <button type="button" className="button" onClick={() => apply(p.id)}>
                  Apply
                </button>
                <button
                  type="button"
                  className="button"
                  onClick={() =>
                    void saveFileDialog({
                      defaultPath: presetFileName(p.name),
                      filters: [presetFilter],
                    }).then((path) => void (path ? exportTo(p.id, path) : null))
                  }
                >
                  Export
                </button>
                <span title={p.locked ? "This preset is locked — unlock it to delete." : undefined}>
                  <ConfirmButton
                    confirmLabel="Delete?"
                    disabled={p.locked}
                    onConfirm={() => void remove(p.id)}
                  >
                    Delete
                  </ConfirmButton>
                </span>
              </div>
            </li>
          ))}
        </ul>
      )}
    </InspectorSection>
  );
}
