// The three panels of the print studio.
import { displayNumber } from "../../model/units";
import { useApp } from "../../store/appStore";
import { activePlatenOf } from "../artwork/artworkSlice";
import { StartupReads } from "../placeholder/NotBuiltYet";

export { ArtworkLibraryPanel } from "./ArtworkLibraryPanel";
export { PrintCanvas } from "./PrintCanvas";

export function InspectorPanel() {
  const platens = useApp((s) => s.platens);
  const platen = useApp(activePlatenOf);
  const unit = useApp((s) => s.unit);
  const setActivePlaten = useApp((s) => s.setActivePlaten);
  return (
    <aside id="inspector-panel" className="panel panel--inspector" aria-label="Inspector">
      <h2 className="panel__title">Inspector</h2>
      <section aria-label="Printer">
        <h3>Printer</h3>
        <label>
          Platen{" "}
          <select value={platen?.id ?? ""} onChange={(e) => setActivePlaten(e.target.value || null)}>
            {platens.length === 0 ? (
              <option value="">No platens</option>
            ) : (
              <>
                <option value="">No platen</option>
                {platens.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </>
            )}
          </select>
        </label>
        {platen && (
          <p className="muted">
            {displayNumber(platen.widthMm, unit)} × {displayNumber(platen.heightMm, unit)} {unit}
          </p>
        )}
      </section>
      <StartupReads />
    </aside>
  );
}
