// Photos of a nozzle check on its shop-log row: imported from a file or taken with the camera.
import { useState } from "react";
import type { MaintenanceEvent } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { takeStill } from "../camera";
import { MeasureDialog, PhotoResults } from "./MeasureDialog";
import type { Comparison } from "./photoRules";
import { beforeAfter, photoCaveat } from "./photoRules";
import { localTime } from "./maintenanceRules";

export function PhotoCell({ event }: { event: MaintenanceEvent }) {
  const [working, setWorking] = useState(false);
  const [open, setOpen] = useState<string | null>(null);
  const openPhoto = event.photos.find((p) => p.id === open);
  const attach = async (source: () => Promise<string | Uint8Array | null>) => {
    setWorking(true);
    try {
      const picked = await source();
      if (picked !== null) await appStore.getState().attachMaintenancePhoto(event.id, picked);
    } catch (error) {
      appStore.getState().pushNotice("error", errorText(error));
    } finally {
      setWorking(false);
    }
  };
  return (
    <div className="maint-photos">
      {event.photos.map((p) => (
        <button
          key={p.id}
          type="button"
          className="maint-thumb button button--ghost"
          title={p.analysis ? "Measured (estimate) — open to view or measure again" : "Open to measure"}
          onClick={() => setOpen(p.id)}
        >
          {p.thumbPath && <img src={assetUrl(p.thumbPath)} alt={`Photo added ${p.addedAt}`} width={48} />}
          {p.analysis && <span className="biz-badge">measured</span>}
        </button>
      ))}
      {openPhoto && <MeasureDialog event={event} photo={openPhoto} onClose={() => setOpen(null)} />}
      <button
        type="button"
        className="button button--ghost"
        disabled={working}
        onClick={() =>
          void attach(async () => {
            const [path] = await openFileDialog({
              multiple: false,
              filters: [{ name: "Photo", extensions: ["png", "jpg", "jpeg"] }],
            });
            return path ?? null;
          })
        }
      >
        {working ? "Working…" : "Import photo"}
      </button>
      <button
        type="button"
        className="button button--ghost"
        disabled={working}
        title="Takes one still from the camera chosen in the Camera workspace"
        onClick={() => void attach(takeStill)}
      >
        {working ? "Working…" : "Take with camera"}
      </button>
    </div>
  );
}

/** The two newest photographed nozzle checks of each machine, side by side. */
export function BeforeAfter() {
  const events = useApp((s) => s.maintenanceEvents);
  const pairs = beforeAfter(events);
  const column = (title: string, side: Comparison["after"] | null) => (
    <div className="maint-card">
      <strong>
        {title}
        {side && ` · ${localTime(side.event.occurredAt)}`}
      </strong>
      {side ? (
        <>
          {side.photo.thumbPath && (
            <img src={assetUrl(side.photo.thumbPath)} alt={`${title} photo`} width={120} />
          )}
          <PhotoResults photo={side.photo} />
        </>
      ) : (
        <p className="muted">Only one photographed check so far.</p>
      )}
    </div>
  );
  return (
    <section aria-label="Nozzle check photos — before / after">
      <h4>Nozzle check photos — before / after</h4>
      {pairs.length === 0 ? (
        <p className="muted">
          No nozzle check has a photo yet. Record a nozzle check, then use “Import photo” or “Take with
          camera” on its row in the shop log below.
        </p>
      ) : (
        pairs.map((p) => (
          <div key={p.machine ?? ""} className="maint-cards" aria-label={p.machine ?? "machine not recorded"}>
            <div>{p.machine ?? "machine not recorded"}</div>
            {column("Before", p.before)}
            {column("After", p.after)}
          </div>
        ))
      )}
      <p className="muted">{photoCaveat}</p>
    </section>
  );
}
