// The 3D workspace's side cards: the chosen printer with its volume, and the checked G-code file with
// its facts, its filament figures and the printer link.
import { useState } from "react";
import type { KeyboardEvent } from "react";
import { useStore } from "zustand";
import { footprintLabel, printerCatalogue, provenanceLabel, volumeSizeText } from "./catalogue";
import type { PrinterProfile } from "./catalogue";
import { filamentBlock, gcodeFacts, slicerClaimNote } from "./facts";
import type { Fact } from "./facts";
import type { FilamentField } from "./filament";
import { LinkPanel } from "./LinkPanel";
import type { ThreeDStore } from "./workspace";

function Facts({ facts, testId }: { facts: Fact[]; testId?: string }) {
  return (
    <dl className="threed-facts" data-testid={testId}>
      {facts.map((f) => (
        <div key={f.label} className="threed-facts__row">
          <dt>{f.label}</dt>
          <dd>{f.value}</dd>
        </div>
      ))}
    </dl>
  );
}

function printerFacts(p: PrinterProfile): Fact[] {
  const facts: Fact[] = [
    { label: "Build volume", value: volumeSizeText(p.volume) },
    { label: "Bed", value: footprintLabel(p) },
    { label: "Figures", value: provenanceLabel(p) },
  ];
  const prep = p.preparation;
  if (prep)
    facts.push(
      { label: "Technology", value: prep.technology },
      { label: "Nozzle", value: prep.nozzle },
      { label: "Extruder", value: prep.extruder },
      { label: "Hotend", value: prep.maxHotend },
      { label: "Materials", value: prep.materials.join(", ") },
      { label: "Slicers", value: prep.slicers.join(", ") },
      { label: "Control", value: "Slicer hand-off only" },
    );
  return facts;
}

export function PrinterCard({ store }: { store: ThreeDStore }) {
  const printer = useStore(store, (s) => s.printer);
  const busy = useStore(store, (s) => s.busy);
  const streamPath = useStore(store, (s) => s.report?.filePath ?? null);
  // The check answers for the printer it was made against: after a change of printer the file is
  // unchecked until its re-check arrives.
  const streamFit = useStore(store, (s) =>
    s.report && s.reportPrinterId === s.printer.id ? (s.report.fit ?? null) : null,
  );
  return (
    <section className="threed-card" aria-labelledby="threed-printer-title">
      <h2 id="threed-printer-title">Printer &amp; build plate</h2>
      <div className="threed-field">
        <label htmlFor="threed-printer">Printer</label>
        <select
          id="threed-printer"
          value={printer.id}
          disabled={busy !== null}
          onChange={(e) => void store.getState().choosePrinter(e.target.value)}
        >
          {printerCatalogue.map((p) => (
            <option key={p.id} value={p.id}>
              {p.displayName}
            </option>
          ))}
        </select>
      </div>
      <Facts facts={printerFacts(printer)} testId="threed-printer-facts" />
      <p className="threed-note">{printer.sourceNote}</p>
      <LinkPanel printerName={printer.displayName} streamPath={streamPath} streamFit={streamFit} />
    </section>
  );
}

const filamentFields: { field: FilamentField; label: string }[] = [
  { field: "diameterMm", label: "Filament diameter (mm)" },
  { field: "densityGcm3", label: "Density (g/cm³)" },
  { field: "pricePerKg", label: "Price per kg" },
];

/** A number field that commits on Enter or when it loses focus; Esc puts the shown value back. */
function FilamentInput({ store, field, label }: { store: ThreeDStore; field: FilamentField; label: string }) {
  const shown = useStore(store, (s) =>
    field === "diameterMm"
      ? (s.fromFile.diameterMm ?? s.settings.diameterMm)
      : field === "densityGcm3"
        ? (s.fromFile.densityGcm3 ?? s.settings.densityGcm3)
        : s.settings.pricePerKg,
  );
  const error = useStore(store, (s) => s.fieldErrors[field]);
  const [typed, setTyped] = useState<string | null>(null);
  const id = `threed-filament-${field}`;
  const commit = () => {
    if (typed !== null && store.getState().editFilament(field, typed)) setTyped(null);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") commit();
    if (e.key === "Escape") setTyped(null);
  };
  return (
    <div className="threed-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        inputMode="decimal"
        value={typed ?? String(shown)}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? `${id}-error` : undefined}
        onChange={(e) => setTyped(e.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
      {error ? (
        <p id={`${id}-error`} className="threed-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export function GcodeCard({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const report = s.report;
  const verdictCurrent = report !== null && s.reportPrinterId === s.printer.id;
  const block = report ? filamentBlock(report, s.settings, s.fromFile) : null;
  const fit = report?.fit;
  return (
    <section className="threed-card" aria-labelledby="threed-gcode-title">
      <h2 id="threed-gcode-title">Sliced G-code</h2>
      <button
        type="button"
        className="threed-primary"
        disabled={s.busy !== null}
        onClick={() => void s.checkGcode()}
      >
        {s.busy ?? "Check sliced G-code…"}
      </button>
      {s.error ? (
        <p className="threed-error" role="alert" data-testid="threed-error">
          {s.error}
        </p>
      ) : null}
      {report ? (
        <div data-testid="threed-report">
          <Facts facts={gcodeFacts(report, s.toolpath, verdictCurrent)} testId="threed-gcode-facts" />
          {verdictCurrent && fit && (fit.blocking?.length || fit.caveats?.length) ? (
            <ul className="threed-list">
              {[...(fit.blocking ?? []), ...(fit.caveats ?? [])].map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          ) : null}
          <p className="threed-note">{slicerClaimNote}</p>
          {block ? (
            <div className="threed-filament" data-testid="threed-filament">
              {block.kind === "figures" ? <Facts facts={block.rows} /> : <p>{block.text}</p>}
              {block.notes.map((n) => (
                <p key={n} className="threed-note">
                  {n}
                </p>
              ))}
            </div>
          ) : null}
        </div>
      ) : null}
      <h3>Filament</h3>
      {filamentFields.map((f) => (
        <FilamentInput key={f.field} store={store} field={f.field} label={f.label} />
      ))}
    </section>
  );
}
