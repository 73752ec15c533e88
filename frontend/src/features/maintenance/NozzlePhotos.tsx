// Photos of a nozzle check on its shop-log row: imported from a file or taken with the camera.
import { useState } from "react";
import type { MaintenanceEvent } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { takeStill } from "../camera";

export function PhotoCell({ event }: { event: MaintenanceEvent }) {
  const [working, setWorking] = useState(false);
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
        <span
          key={p.id}
          className="maint-thumb"
          title={p.analysis ? "Measured (estimate) — open to view or measure again" : "Open to measure"}
        >
          {p.thumbPath && <img src={assetUrl(p.thumbPath)} alt={`Photo added ${p.addedAt}`} width={48} />}
          {p.analysis && <span className="biz-badge">measured</span>}
        </span>
      ))}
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
