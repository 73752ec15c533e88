// The DTG studio's centre: the print canvas, or one plane of the draft RIP, and adding the current
// setup to the queue as a job.
import { Suspense, lazy, useState } from "react";
import type { PlaneView } from "../../model/ripPlanes";
import { useApp } from "../../store/appStore";
import { selectedArtworkOf } from "../artwork";
import { PrintCanvas } from "./PrintCanvas";

const RipPlaneView = lazy(() => import("./RipPlaneView"));

type StageView = "CANVAS" | PlaneView;
const stageViews: { view: StageView; label: string }[] = [
  { view: "CANVAS", label: "Canvas" },
  { view: "WHITE", label: "White" },
  { view: "CMYK", label: "CMYK" },
  { view: "TOTAL", label: "Total ink" },
  { view: "HEIGHT", label: "Height" },
];

/** A job is named after its artwork's file, without the extension. */
export const jobNameOf = (fileName: string): string => fileName.replace(/\.[^.]+$/, "") || fileName;

export function PrintStage() {
  const [view, setView] = useState<StageView>("CANVAS");
  const art = useApp(selectedArtworkOf);
  const placed = useApp((s) => s.placement !== null);
  const addJobToQueue = useApp((s) => s.addJobToQueue);
  const [adding, setAdding] = useState(false);
  const blocked = !art ? "Select artwork first" : !placed ? "No platen selected" : null;

  const add = async () => {
    if (!art) return;
    setAdding(true);
    try {
      await addJobToQueue(jobNameOf(art.fileName), 1);
    } finally {
      setAdding(false);
    }
  };

  return (
    <section className="print-stage" aria-label="Print stage">
      <div className="print-stage__bar">
        <div role="group" aria-label="Stage view" className="segmented">
          {stageViews.map((v) => (
            <button key={v.view} type="button" aria-pressed={view === v.view} onClick={() => setView(v.view)}>
              {v.label}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="print-stage__add"
          onClick={() => void add()}
          disabled={blocked !== null || adding}
          title={blocked ?? undefined}
        >
          {adding ? "Adding…" : "Add to Queue"}
        </button>
      </div>
      {view === "CANVAS" ? (
        <PrintCanvas />
      ) : (
        <Suspense fallback={<p className="muted">Loading…</p>}>
          <RipPlaneView view={view} />
        </Suspense>
      )}
    </section>
  );
}
