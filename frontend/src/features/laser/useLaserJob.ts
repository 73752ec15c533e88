// The Control tab's job: the artwork on the bed and its layers, the garment it is on, and the program
// compiled from them in a worker on every change of the layers or the bed. Only the result of the
// latest request is used, so Start and Frame never act on a program the panel no longer shows.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ArtworkRecord, WorkAreaMm } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { CompileClient, makeCompileWorker } from "./compileClient";
import type { CompileOutcome } from "./compileClient";
import { defaultFabric } from "./fabric";
import type { GarmentFabric } from "./fabric";
import type { Bounds } from "./grbl";
import { addLayer, garmentLabel, garmentWarnings, layerLabel } from "./jobCompiler";
import type { LaserLayer, LayerListState } from "./jobCompiler";
import { defaultPlacement, dpiAssumedNote, loadArtworkGray, rasterSourceFrom, sampleGrid } from "./raster";

const noLayers: LayerListState = { layers: [], selectedLayerId: null };

export function useLaserJob(workArea: WorkAreaMm | null | undefined) {
  const notify = useApp((s) => s.pushNotice);
  const log = useApp((s) => s.logLaser);
  const [layerState, setLayerState] = useState<LayerListState>(noLayers);
  const [onGarment, setOnGarment] = useState(false);
  const [fabric, setFabric] = useState<GarmentFabric>(defaultFabric);
  const [importNotes, setImportNotes] = useState<string[]>([]);
  const [importing, setImporting] = useState(false);
  const [outcome, setOutcome] = useState<CompileOutcome | null>(null);
  const [requested, setRequested] = useState(0);
  const compiler = useRef<CompileClient | null>(null);

  useEffect(() => {
    const client = new CompileClient(makeCompileWorker, setOutcome);
    compiler.current = client;
    return () => {
      client.dispose();
      compiler.current = null;
    };
  }, []);
  const areaW = workArea?.w;
  const areaH = workArea?.h;
  useEffect(() => {
    const client = compiler.current;
    if (!client || layerState.layers.length === 0) {
      setRequested(0);
      setOutcome(null);
      return;
    }
    const area = areaW !== undefined && areaH !== undefined ? { widthMm: areaW, heightMm: areaH } : null;
    setRequested(client.request(layerState.layers, area));
  }, [layerState.layers, areaW, areaH]);
  const current = outcome && requested !== 0 && outcome.seq === requested ? outcome : null;
  const compiled = current?.job ?? null;
  const compiling = layerState.layers.length > 0 && !current;
  const bounds: Bounds | null = compiled?.boundsMm ?? null;
  const layers = layerState.layers;

  const addToBed = async (a: ArtworkRecord) => {
    let placement;
    let grid;
    try {
      placement = defaultPlacement(a);
      grid = sampleGrid(a);
    } catch (e) {
      notify("error", errorText(e));
      return;
    }
    const path = a.previewPath || a.sourcePath;
    if (!path) {
      notify(
        "error",
        `Artwork "${a.fileName}" has no readable file path on disk, so its pixels cannot be read. Re-import it.`,
      );
      return;
    }
    setImporting(true);
    try {
      const gray = await loadArtworkGray(assetUrl(path), grid.widthPx, grid.heightPx);
      const source = rasterSourceFrom(a, placement, gray, null);
      const notes = [dpiAssumedNote(a), grid.note].filter((n): n is string => n !== null);
      setLayerState((s) => addLayer(s, a.id, a.fileName, source));
      setImportNotes(notes);
      log("NOTICE", `Added "${a.fileName}" to the bed — operation OFF until you set one.`, ...notes);
    } catch (e) {
      log("NOTICE", `Read artwork "${a.fileName}": ${errorText(e)}`);
      notify("error", errorText(e));
    } finally {
      setImporting(false);
    }
  };

  const layerProblems = (l: LaserLayer) => {
    const label = layerLabel(l);
    return (compiled?.blocking ?? []).filter((b) => b.startsWith(label));
  };
  const layerNames = useMemo(() => new Map(layers.map((l) => [l.id, l.name])), [layers]);
  const warnings = compiled ? [...compiled.warnings, ...(onGarment ? garmentWarnings(fabric) : [])] : [];

  return {
    layerState,
    setLayerState,
    layers,
    onGarment,
    fabric,
    setGarment: (on: boolean, f: GarmentFabric) => {
      setOnGarment(on);
      setFabric(f);
    },
    material: garmentLabel(onGarment, fabric),
    importNotes,
    importing,
    addToBed,
    compiled,
    compiling,
    compileError: current?.error ?? null,
    bounds,
    layerProblems,
    layerNames,
    warnings,
  };
}
