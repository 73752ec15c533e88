// The RIP plane view: keeps a draft RIP of the job being prepared up to date, 300 ms after the last
// change of what it is made from, and shows one of its planes with what that plane is and is not.
import { useEffect, useMemo } from "react";
import type { PlaneView } from "../../model/ripPlanes";
import {
  captionHeadline,
  meanCoverageText,
  mirroredAsPrinted,
  missingDraftInput,
  planeCaption,
  planePicture,
  preHalftoneNote,
  stageBadge,
  stageText,
} from "../../model/ripPlanes";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { draftScheduler } from "./draftSchedule";
import { draftIsStale } from "./draftRipSlice";

export default function RipPlaneView({ view }: { view: PlaneView }) {
  const selectedArtworkId = useApp((s) => s.selectedArtworkId);
  const activePlatenId = useApp((s) => s.activePlatenId);
  const placement = useApp((s) => s.placement);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const jobSettings = useApp((s) => s.jobSettings);
  const draft = useApp((s) => s.draftRip);
  const running = useApp((s) => s.draftRipRunning);
  const stale = useApp(draftIsStale);

  const missing = missingDraftInput({ selectedArtworkId, activePlatenId, placement, activeProfileId });
  const schedule = useMemo(() => draftScheduler(() => void appStore.getState().generateDraftRip()), []);
  // Every change of the draft's inputs restarts the wait; leaving the view drops a pending call.
  useEffect(() => {
    schedule.changed(missing === null);
    return () => schedule.cancel();
  }, [schedule, missing, jobSettings, placement, selectedArtworkId, activePlatenId, activeProfileId]);

  const caption = planeCaption(view, jobSettings.texture);
  const picture = missing ? null : planePicture(view, draft);
  const badge = stageBadge(running, stale);
  const coverage = draft ? meanCoverageText(view, draft.coverage) : null;

  return (
    <div className="rip-plane-view">
      <div className={`rip-plane-view__stage ${view === "WHITE" ? "is-dark" : ""}`}>
        {picture ? (
          <>
            <img src={assetUrl(picture)} alt={`${caption.title}, draft RIP output`} />
            {badge && <span className="rip-plane-view__badge">{badge}</span>}
          </>
        ) : (
          <p className="muted" role="status">
            {stageText({ missing, running, hasDraft: draft !== null })}
          </p>
        )}
      </div>
      <div className="rip-plane-view__caption">
        <p>
          <strong>
            {captionHeadline(
              view,
              jobSettings.texture,
              draft,
              mirroredAsPrinted(placement, jobSettings.mode),
            )}
          </strong>
        </p>
        <p>
          {caption.what} {caption.whatNot}
        </p>
        {coverage && <p>{coverage}</p>}
        <p className="muted">{preHalftoneNote}</p>
      </div>
    </div>
  );
}
