// The 3D workspace: choose the printer, check a sliced G-code file against its build volume, see
// the file's filament use and its toolpath layer by layer.
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { useApp } from "../../store/appStore";
import { askYesNo, openFileDialog, openFolderDialog, saveFileDialog } from "../../store/platform";
import { toolpathNotes } from "./facts";
import { layerText, layerZText } from "./toolpath";
import {
  distanceText,
  extentOfObject,
  matrixOf,
  modelFilter,
  objectsOf,
  plateProblems,
  projectFilter,
} from "./models";
import { Analysis, PlateCard } from "./PlateCard";
import { cutHeightOf, stlFilter } from "./plateOps";
import type { Vec3 } from "./placement";
import { mirrors } from "./placement";
import type { Ray } from "./pick";
import { pickByBox, rayHit } from "./pick";
import type { DrawnModel } from "./renderer";
import { Viewer } from "./Viewer";
import type { ThreeDStore } from "./workspace";
import { gcodeFilter } from "./workspace";
import { GcodeCard, PrinterCard } from "./SideCards";
import "./threed.css";

const chooseGcodeFile = async (): Promise<string | null> =>
  (await openFileDialog({ multiple: false, filters: [gcodeFilter], title: "Check sliced G-code" }))[0] ??
  null;

const modelDialogs = {
  chooseModelFiles: () => openFileDialog({ multiple: true, filters: [modelFilter], title: "Add model" }),
  chooseProjectFile: async () =>
    (await openFileDialog({ multiple: false, filters: [projectFilter], title: "Open project" }))[0] ?? null,
  chooseProjectSavePath: () => saveFileDialog({ defaultPath: "plate.quorvex3d", filters: [projectFilter] }),
  confirm: (question: string) => askYesNo(question, { title: "Delete plate", yes: "Delete", no: "Keep" }),
  chooseStlSavePath: (name: string) => saveFileDialog({ defaultPath: name, filters: [stlFilter] }),
  chooseFolder: (title: string, startIn: string) => openFolderDialog(title, startIn),
};

function LayerControls({ store }: { store: ThreeDStore }) {
  const toolpath = useStore(store, (s) => s.toolpath);
  const layer = useStore(store, (s) => s.layer);
  const showTravel = useStore(store, (s) => s.showTravel);
  if (!toolpath) return null;
  const n = toolpath.layers.length;
  const actions = store.getState();
  return (
    <div className="threed-layers" data-testid="threed-layers">
      <label className="threed-check">
        <input
          type="checkbox"
          checked={showTravel}
          onChange={(e) => actions.setShowTravel(e.target.checked)}
        />
        Travel moves
      </label>
      {n > 0 ? (
        <>
          <button
            type="button"
            aria-label="Layer down"
            onClick={() => actions.stepLayer(-1)}
            disabled={layer <= 0}
          >
            ▼
          </button>
          <input
            type="range"
            aria-label="Layer"
            min={0}
            max={n - 1}
            step={1}
            value={layer}
            onChange={(e) => actions.setLayer(Number(e.target.value))}
          />
          <button
            type="button"
            aria-label="Layer up"
            onClick={() => actions.stepLayer(1)}
            disabled={layer >= n - 1}
          >
            ▲
          </button>
          <span data-testid="threed-layer">{layerText(layer, n)}</span>
          <span data-testid="threed-layer-z">{layerZText(toolpath.layers[layer]!)}</span>
        </>
      ) : null}
      {toolpathNotes(toolpath).map((note) => (
        <p key={note} className="threed-note">
          {note}
        </p>
      ))}
    </div>
  );
}

const colours = {
  model: [0.55, 0.62, 0.72] as [number, number, number],
  selected: [0.35, 0.65, 0.95] as [number, number, number],
  problem: [0.95, 0.62, 0.2] as [number, number, number],
};

function ViewArea({ store }: { store: ThreeDStore }) {
  const s = useStore(store);
  const gcode = s.view === "GCODE" && s.toolpath !== null;
  const layerZ = gcode && s.toolpath && s.toolpath.layers.length > 0 ? s.toolpath.layers[s.layer]! : null;
  const here = objectsOf(s).filter((o) => o.plate === s.plate);
  const meshes = useMemo(() => new Map([...s.meshes].map(([k, m]) => [k, m.triangles])), [s.meshes]);
  const placed = useMemo(
    () =>
      here.flatMap((o) => {
        const matrix = matrixOf(s, o);
        const extent = extentOfObject(s, o);
        return matrix && extent ? [{ o, matrix, extent }] : [];
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [s.history.now, s.meshes, s.printer, s.plate],
  );
  const problemKey = here
    .filter((o) => plateProblems({ ...s, history: { ...s.history, now: [o] } }, o.plate).length)
    .map((o) => o.id)
    .join(" ");
  // Kept while nothing drawn changes: a new list redraws every model, which for large models takes
  // seconds in a software renderer, and busy texts or notices change nothing on the plate.
  const models: DrawnModel[] = useMemo(() => {
    const problemIds = new Set(problemKey.split(" "));
    return placed.map(({ o, matrix }) => ({
      filePath: o.filePath,
      matrix,
      mirrored: mirrors(matrix),
      colour:
        o.id === s.selectedId ? colours.selected : problemIds.has(o.id) ? colours.problem : colours.model,
    }));
  }, [placed, s.selectedId, problemKey]);
  const bounds =
    placed.length > 0
      ? [0, 1, 2, 3, 4, 5].map((i) =>
          i < 3
            ? Math.min(...placed.map((p) => p.extent.min[i]!))
            : Math.max(...placed.map((p) => p.extent.max[i - 3]!)),
        )
      : null;
  const firstHit = (ray: Ray, only?: string) => {
    let best: { id: string; point: Vec3; normal: Vec3; distance: number } | null = null;
    for (const p of placed) {
      if (only && p.o.id !== only) continue;
      const mesh = s.meshes.get(p.o.filePath);
      const hit = mesh ? rayHit(mesh.triangles, p.matrix, ray) : null;
      if (hit && (!best || hit.distance < best.distance)) best = { id: p.o.id, ...hit };
    }
    return best;
  };
  const onPick = ({
    ndc,
    ray,
    viewProjection,
    eye,
  }: {
    ndc: [number, number];
    ray: Ray;
    viewProjection: Float32Array;
    eye: Vec3;
  }) => {
    const st = store.getState();
    if (st.layFlatMode && st.selectedId) {
      const hit = firstHit(ray, st.selectedId);
      if (hit) st.layFlatOn(hit.normal);
      return;
    }
    if (st.measuring) {
      const hit = firstHit(ray);
      let point = hit?.point ?? null;
      // Off the models, a point on the bed.
      if (!point && ray.dir[2] < 0) {
        const t = -ray.origin[2] / ray.dir[2];
        point = [ray.origin[0] + ray.dir[0] * t, ray.origin[1] + ray.dir[1] * t, 0];
      }
      if (point) st.measureAt(point);
      return;
    }
    st.select(
      pickByBox(
        viewProjection,
        eye,
        placed.map((p) => ({ id: p.o.id, extent: p.extent })),
        ndc,
      ),
    );
  };
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape") store.getState().cancelMode();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);
  const m = s.measuring;
  // The cut plane of the selected model, 5 mm beyond it on each side, while its height is being
  // typed or has been.
  const selected = placed.find((p) => p.o.id === s.selectedId);
  const cutZ = selected ? cutHeightOf(s, selected.o) : null;
  const showCut =
    !gcode &&
    selected !== undefined &&
    cutZ !== null &&
    (s.cutFocused || (s.cutTyped?.id === selected.o.id && s.cutTyped.text.trim() !== ""));
  const cutExtent = showCut ? selected.extent : null;
  const cutPlane = useMemo(
    () =>
      cutExtent && cutZ !== null
        ? {
            min: [cutExtent.min[0] - 5, cutExtent.min[1] - 5] as [number, number],
            max: [cutExtent.max[0] + 5, cutExtent.max[1] + 5] as [number, number],
            z: cutZ,
          }
        : null,
    [cutExtent, cutZ],
  );
  return (
    <div className="threed-main">
      <div className="threed-views" role="group" aria-label="View">
        {(
          [
            ["SOLID", "Solid", s.view === "SOLID" && !s.overhangView],
            ["OVERHANGS", "Overhangs", s.view === "SOLID" && s.overhangView],
            ["GCODE", "G-code", s.view === "GCODE"],
          ] as const
        ).map(([mode, label, pressed]) => (
          <button
            key={mode}
            type="button"
            aria-pressed={pressed}
            disabled={mode === "GCODE" && !s.toolpath}
            onClick={() => {
              if (mode === "GCODE") return s.setView("GCODE");
              s.setView("SOLID");
              s.setOverhangView(mode === "OVERHANGS");
            }}
          >
            {label}
          </button>
        ))}
        <button type="button" aria-pressed={m !== null} onClick={() => s.toggleMeasuring()}>
          Measure
        </button>
      </div>
      {m ? (
        <p className="threed-note" data-testid="threed-measure" role="status">
          {m.length === 2
            ? distanceText(m[0]!, m[1]!)
            : m.length === 1
              ? "Click the second point; Esc ends."
              : "Click the first point; Esc ends."}
        </p>
      ) : null}
      <Viewer
        printer={s.printer}
        toolpath={s.toolpath}
        toolpathArrivedAt={s.toolpathArrivedAt}
        gcode={gcode}
        showTravel={s.showTravel}
        layerZ={layerZ}
        models={models}
        meshes={meshes}
        overhangs={s.overhangView}
        modelBounds={bounds}
        onPick={onPick}
        onEscape={() => store.getState().cancelMode()}
        meshArrivedAt={s.meshArrivedAt}
        cutPlane={cutPlane}
      />
      {gcode ? <LayerControls store={store} /> : null}
      <Analysis store={store} />
    </div>
  );
}

export default function ThreeDView() {
  const openWorkspace = useApp((s) => s.openThreeDWorkspace);
  const [store] = useState(() => openWorkspace({ chooseGcodeFile, ...modelDialogs }));
  useEffect(() => {
    void store.getState().loadSlicers();
  }, [store]);
  return (
    <main className="threed" data-testid="threed-workspace" aria-label="3D Workspace">
      <aside className="threed-side">
        <PrinterCard store={store} />
        <PlateCard store={store} />
        <GcodeCard store={store} />
      </aside>
      <ViewArea store={store} />
    </main>
  );
}
