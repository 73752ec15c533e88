// The model side of the 3D workspace: the toolbar (add, open, save, undo, redo, arrange), the plate
// buttons, the selected model's placement panel and the analysis strip of the current plate.
import { useMemo, useState } from "react";
import type { KeyboardEvent } from "react";
import { useStore } from "zustand";
import { maxPlates } from "./arrange";
import type { PlacementField } from "./models";
import { extentOfObject, fileNameOf, matrixOf, objectsOf, plateCount, plateProblems } from "./models";
import type { Extent } from "./placement";
import { overhangArea, overhangText } from "./placement";
import {
  countingParts,
  cutHeightOf,
  cutting,
  defaultCutHeight,
  noSlicerText,
  repairing,
  splitting,
  writingStl,
} from "./plateOps";
import type { ThreeDStore } from "./workspace";

const readyText =
  "Every model is inside the build volume and resting on the bed. A slicer still decides supports and whether it prints.";
export const analysisNote =
  "Overhangs are downward faces flatter than 45° from horizontal, not counting faces on the bed — where slicers usually add supports. Volume is the model, not the filament: infill, walls and supports change what a print uses.";

const fixed3 = (v: number) => String(Number(v.toFixed(3)));

/** A number field that commits on Enter or when it loses focus, only a finite value other than the
 *  one shown; Esc puts the shown value back. */
function NumberField({
  label,
  shown,
  onCommit,
}: {
  label: string;
  shown: number;
  onCommit: (v: number) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const text = fixed3(shown);
  const commit = () => {
    if (typed === null) return;
    const v = Number(typed.trim());
    setTyped(null);
    if (typed.trim() !== "" && Number.isFinite(v) && fixed3(v) !== text) onCommit(v);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") commit();
    if (e.key === "Escape") setTyped(null);
  };
  return (
    <input
      className="threed-number"
      aria-label={label}
      inputMode="decimal"
      value={typed ?? text}
      onChange={(e) => setTyped(e.target.value)}
      onBlur={commit}
      onKeyDown={onKeyDown}
    />
  );
}

const axes = ["X", "Y", "Z"] as const;
const mm1 = (v: number) => v.toFixed(1);

function SelectedPanel({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const o = objectsOf(s).find((x) => x.id === s.selectedId);
  if (!o) return null;
  const e = extentOfObject(s, o);
  const problems = plateProblems({ ...s, history: { ...s.history, now: [o] } }, o.plate);
  const n = plateCount(s);
  const row = (
    title: string,
    fields: PlacementField[],
    shown: (f: PlacementField) => number,
    label: string,
  ) => (
    <div className="threed-row" role="group" aria-label={title}>
      <span>{title}</span>
      {fields.map((f, i) => (
        <NumberField
          key={f}
          label={`${label} ${axes[i]}`}
          shown={shown(f)}
          onCommit={(v) => s.setPlacement(f, label === "Scale" ? v / 100 : v)}
        />
      ))}
    </div>
  );
  return (
    <section className="threed-card" aria-labelledby="threed-selected-title" data-testid="threed-selected">
      <h2 id="threed-selected-title">{o.name}</h2>
      {e ? (
        <p data-testid="threed-size">
          Size {mm1(e.max[0] - e.min[0])} × {mm1(e.max[1] - e.min[1])} × {mm1(e.max[2] - e.min[2])} mm
        </p>
      ) : null}
      <div className="threed-field">
        <label htmlFor="threed-object-plate">Plate</label>
        <select
          id="threed-object-plate"
          value={o.plate}
          onChange={(ev) => s.moveToPlate(Number(ev.target.value))}
        >
          {Array.from({ length: n }, (_, i) => (
            <option key={i} value={i}>
              Plate {i + 1}
            </option>
          ))}
          {n < maxPlates ? <option value={n}>New plate {n + 1}</option> : null}
        </select>
      </div>
      {row("Position", ["x", "y", "z"], (f) => o.t[f], "Position")}
      {row("Rotation", ["rx", "ry", "rz"], (f) => o.t[f], "Rotation")}
      <div className="threed-row">
        {(["rx", "ry", "rz"] as const).map((f, i) => (
          <span key={f}>
            <button type="button" aria-label={`Rotation ${axes[i]} −45°`} onClick={() => s.turn(f, -45)}>
              −45
            </button>
            <button type="button" aria-label={`Rotation ${axes[i]} +45°`} onClick={() => s.turn(f, 45)}>
              +45
            </button>
          </span>
        ))}
      </div>
      {row("Scale %", ["sx", "sy", "sz"], (f) => Math.abs(o.t[f]) * 100, "Scale")}
      <div className="threed-row">
        <span>All %</span>
        <NumberField label="Scale all" shown={Math.abs(o.t.sx) * 100} onCommit={(v) => s.scaleAll(v)} />
      </div>
      <div className="threed-row">
        {axes.map((a) => (
          <button key={a} type="button" onClick={() => s.mirrorSelected(a)}>
            Mirror {a}
          </button>
        ))}
      </div>
      <div className="threed-row">
        <button type="button" aria-pressed={s.layFlatMode} onClick={() => s.startLayFlat()}>
          Lay flat on a face…
        </button>
        <button type="button" onClick={() => s.resetRotation()}>
          Reset rotation
        </button>
        <button type="button" onClick={() => s.resetScale()}>
          Reset scale
        </button>
      </div>
      {s.layFlatMode ? (
        <p className="threed-note">Click a face of the model to lay it on the bed; Esc cancels.</p>
      ) : null}
      <ModelOperations store={store} />
      {problems.length ? (
        <ul className="threed-list" data-testid="threed-selected-problems">
          {problems.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

/** Cut Z with "Cut in two…", Repair for a model that is not watertight, and Split into parts. */
function ModelOperations({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const o = objectsOf(s).find((x) => x.id === s.selectedId);
  if (!o) return null;
  const e = extentOfObject(s, o);
  const typed = s.cutTyped?.id === o.id ? s.cutTyped.text : "";
  const open = s.modelFacts.get(o.filePath)?.isClosed === false;
  const busy = s.busy !== null;
  const label = (idle: string, ...during: string[]) =>
    s.busy !== null && during.includes(s.busy) ? s.busy : idle;
  return (
    <>
      <div className="threed-row">
        <label htmlFor="threed-cut-z">Cut Z</label>
        <input
          id="threed-cut-z"
          className="threed-number"
          inputMode="decimal"
          value={typed}
          placeholder={e ? String(defaultCutHeight(e)) : undefined}
          aria-invalid={cutHeightOf(s, o) === null ? true : undefined}
          onChange={(ev) => s.typeCutHeight(ev.target.value)}
          onFocus={() => s.focusCutHeight(true)}
          onBlur={() => s.focusCutHeight(false)}
          onKeyDown={(ev) => {
            if (ev.key === "Escape") s.typeCutHeight("");
          }}
        />
        <span>mm</span>
        <button type="button" disabled={busy} onClick={() => void s.cutSelected()}>
          {label("Cut in two…", cutting)}
        </button>
      </div>
      <div className="threed-row">
        {open ? (
          <button type="button" disabled={busy} onClick={() => void s.repairSelected()}>
            {label("Repair…", repairing)}
          </button>
        ) : null}
        <button type="button" disabled={busy} onClick={() => void s.splitSelected()}>
          {label("Split into parts…", countingParts, splitting)}
        </button>
      </div>
    </>
  );
}

/** What the last export wrote, and where it can go from here. */
function ExportFacts({ store }: { store: ThreeDStore }) {
  const facts = useStore(store, (s) => s.exportFacts);
  const slicers = useStore(store, (s) => s.slicers);
  if (!facts) return null;
  const actions = store.getState();
  const rows: [string, string][] = [
    ["File", fileNameOf(facts.outPath)],
    ["Triangles", String(facts.triangleCount)],
    ["Size", facts.sizeMm.map(mm1).join(" × ") + " mm"],
    ["Watertight", facts.isClosed ? "yes" : "no"],
  ];
  return (
    <div className="threed-export" data-testid="threed-export">
      <dl className="threed-facts">
        {rows.map(([label, value]) => (
          <div key={label} className="threed-facts__row">
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      <div className="threed-row">
        {slicers.map((app) => (
          <button key={app.id} type="button" onClick={() => void actions.openExportIn(app.id)}>
            Open in {app.displayName}
          </button>
        ))}
        <button type="button" onClick={() => void actions.showExportedFile()}>
          Show in folder
        </button>
      </div>
      {slicers.length === 0 ? <p className="threed-note">{noSlicerText}</p> : null}
    </div>
  );
}

function Plates({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const n = plateCount(s);
  const badged = useMemo(
    () => new Set(Array.from({ length: n }, (_, i) => i).filter((i) => plateProblems(s, i).length > 0)),
    // Problems change only with the objects, the meshes and the printer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [s.history.now, s.meshes, s.printer, n],
  );
  return (
    <div className="threed-plates" role="group" aria-label="Plates">
      {Array.from({ length: n }, (_, i) => (
        <button
          key={i}
          type="button"
          aria-pressed={s.plate === i}
          aria-label={`Plate ${i + 1}${badged.has(i) ? ", has placement problems" : ""}`}
          onClick={() => s.setPlate(i)}
        >
          {i + 1}
          {badged.has(i) ? (
            <span className="threed-badge" aria-hidden="true">
              !
            </span>
          ) : null}
        </button>
      ))}
      <button type="button" disabled={n >= maxPlates} onClick={() => s.addPlate()}>
        + Plate
      </button>
      {n > 1 ? (
        <button type="button" onClick={() => void s.deletePlate(s.plate)}>
          Delete plate {s.plate + 1}
        </button>
      ) : null}
    </div>
  );
}

export function Analysis({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const here = objectsOf(s).filter((o) => o.plate === s.plate);
  const figures = useMemo(() => {
    const extents = here.map((o) => extentOfObject(s, o)).filter((e): e is Extent => e !== null);
    let overhang = 0;
    let total = 0;
    for (const o of here) {
      const mesh = s.meshes.get(o.filePath);
      const m = matrixOf(s, o);
      if (!mesh || !m) continue;
      const a = overhangArea(mesh.triangles, m);
      overhang += a.overhang;
      total += a.total;
    }
    return { extents, overhang: { overhang, total } };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [s.history.now, s.meshes, s.printer, s.plate]);
  const problems = plateProblems(s, s.plate);
  const open = here.filter((o) => s.modelFacts.get(o.filePath)?.isClosed === false);
  const review = [
    ...problems,
    ...open.map((o) => `${o.name} is not watertight; a slicer may fill or drop parts of it`),
  ];
  const ex = figures.extents;
  const size =
    ex.length > 0
      ? [0, 1, 2]
          .map((a) => mm1(Math.max(...ex.map((e) => e.max[a]!)) - Math.min(...ex.map((e) => e.min[a]!))))
          .join(" × ") + " mm"
      : "—";
  const volumes = here.map((o) => {
    const v = s.modelFacts.get(o.filePath)?.volumeMm3;
    return typeof v === "number" ? v * Math.abs(o.t.sx * o.t.sy * o.t.sz) : null;
  });
  const volume = volumes.every((v) => v !== null)
    ? `${(volumes.reduce<number>((a, v) => a + v!, 0) / 1000).toFixed(2)} cm³`
    : open.length > 0
      ? "Not known: open mesh"
      : "Not known";
  const state =
    here.length === 0 ? "Waiting for a model" : review.length ? "Review the plate" : "Ready to export";
  return (
    <section className="threed-analysis" aria-label="Plate analysis" data-testid="threed-analysis">
      <h2>{state}</h2>
      {state === "Ready to export" ? <p>{readyText}</p> : null}
      {state === "Review the plate" ? (
        <ul className="threed-list" data-testid="threed-problems">
          {review.map((p) => (
            <li key={p}>{p}</li>
          ))}
        </ul>
      ) : null}
      <dl className="threed-facts">
        <div className="threed-facts__row">
          <dt>Models</dt>
          <dd>{here.length}</dd>
        </div>
        <div className="threed-facts__row">
          <dt>Plate footprint</dt>
          <dd>{size}</dd>
        </div>
        <div className="threed-facts__row">
          <dt>Model volume</dt>
          <dd>{here.length ? volume : "—"}</dd>
        </div>
        <div className="threed-facts__row">
          <dt>Overhang area</dt>
          <dd data-testid="threed-overhang">{here.length ? overhangText(figures.overhang) : "—"}</dd>
        </div>
      </dl>
      <p className="threed-note">{analysisNote}</p>
    </section>
  );
}

export function PlateCard({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const busy = s.busy !== null;
  return (
    <>
      <section className="threed-card" aria-labelledby="threed-plate-title">
        <h2 id="threed-plate-title">Build plate</h2>
        <div className="threed-row" role="toolbar" aria-label="Plate">
          <button type="button" className="threed-primary" disabled={busy} onClick={() => void s.addModels()}>
            {s.busy === "Reading models…" ? s.busy : "Add model…"}
          </button>
          <button type="button" disabled={busy} onClick={() => void s.openProject()}>
            Open project…
          </button>
          <button type="button" disabled={busy} onClick={() => void s.saveProject()}>
            Save project
          </button>
          <button type="button" disabled={s.history.past.length === 0} onClick={() => s.undo()}>
            Undo
          </button>
          <button type="button" disabled={s.history.future.length === 0} onClick={() => s.redo()}>
            Redo
          </button>
          <button type="button" disabled={busy} onClick={() => s.arrange()}>
            Arrange
          </button>
          <button
            type="button"
            disabled={busy || !objectsOf(s).some((o) => o.plate === s.plate)}
            onClick={() => void s.exportPlate()}
          >
            {s.busy === writingStl ? s.busy : "Export plate STL…"}
          </button>
        </div>
        <Plates store={store} />
        <ExportFacts store={store} />
        {s.notice ? (
          <p className="threed-notice" role="status" data-testid="threed-notice">
            {s.notice}
          </p>
        ) : null}
        {s.error ? (
          <p className="threed-error" role="alert" data-testid="threed-plate-error">
            {s.error}
          </p>
        ) : null}
      </section>
      <SelectedPanel store={store} />
    </>
  );
}
