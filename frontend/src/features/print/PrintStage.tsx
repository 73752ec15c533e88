// The DTG studio's centre: the print canvas, or one plane of the draft RIP, and adding the current
// setup to the queue as a job.
import { lazy, useState } from "react";
import type { PlaneView } from "../../model/ripPlanes";
import { useApp } from "../../store/appStore";
import { selectedArtworkOf } from "../artwork";
import { Deferred, ViewSwitch, useAddToQueue } from "../studio";
import type { StudioView } from "../studio";
import { PrintCanvas } from "./PrintCanvas";

const RipPlaneView = lazy(() => import("./RipPlaneView"));

type StageView = "CANVAS" | PlaneView;
const stageViews: StudioView<StageView>[] = [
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
  const { adding, add } = useAddToQueue();
  const blocked = !art ? "Select artwork first" : !placed ? "No platen selected" : null;

  return (
    <section className="print-stage" aria-label="Print stage">
      <div className="print-stage__bar">
        <ViewSwitch label="Stage view" views={stageViews} selected={view} onSelect={setView} />
        <button
          type="button"
          className="print-stage__add"
          onClick={() => void (art && add(jobNameOf(art.fileName)))}
          disabled={blocked !== null || adding}
          title={blocked ?? undefined}
        >
          {adding ? "Adding…" : "Add to Queue"}
        </button>
      </div>
      {view === "CANVAS" ? (
        <PrintCanvas />
      ) : (
        <Deferred>
          <RipPlaneView view={view} />
        </Deferred>
      )}
    </section>
  );
}
