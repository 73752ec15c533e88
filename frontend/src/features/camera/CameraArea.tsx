// The Platen Camera workspace: what it is for, the job it lines up, and the camera panel. The shirt
// rescue's card comes from the frame, which fills the panel's slot with it.
import { useId, useMemo, useState, type ReactNode } from "react";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { activePlatenOf, selectedArtworkOf } from "../artwork";
import { PlatenCameraPanel, type RescueSlot } from "./PlatenCameraPanel";
import "./camera.css";

const steps = [
  ["Connect", "Choose a camera"],
  ["Calibrate", "Mark four corners"],
  ["Align", "Place and measure"],
  ["Record", "Save a snapshot"],
] as const;

export default function CameraArea({ rescue }: { rescue?: (slot: RescueSlot) => ReactNode }) {
  const [focus, setFocus] = useState(false);
  const artworkId = useId();
  const platenId = useId();
  const platens = useApp((s) => s.platens);
  const platen = useApp(activePlatenOf);
  const library = useApp((s) => s.artwork);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const setActivePlaten = useApp((s) => s.setActivePlaten);
  const place = useApp((s) => s.placeArtworkExactly);
  const unit = useApp((s) => s.unit);
  const printerProfileId = useApp((s) => s.activeProfileId);
  const artwork = useMemo(
    () =>
      art
        ? {
            widthPx: art.widthPx,
            heightPx: art.heightPx,
            fileName: art.fileName,
            url: art.thumbPath ? assetUrl(art.thumbPath) : null,
          }
        : null,
    [art],
  );
  return (
    <div className="camera-workspace" aria-label="Platen camera workspace">
      <header className="camera-workspace__head">
        <div>
          <h2>Platen alignment</h2>
          <p>Position artwork on the garment you can actually see.</p>
        </div>
        <button type="button" aria-pressed={focus} onClick={() => setFocus((f) => !f)}>
          {focus ? "Show explanations" : "Focus view"}
        </button>
      </header>
      {!focus && (
        <>
          <ol className="camera-workspace__steps">
            {steps.map(([name, text]) => (
              <li key={name}>
                <strong>{name}</strong> {text}
              </li>
            ))}
          </ol>
          <details className="camera-workspace__how">
            <summary>How this overlay works</summary>
            <p>An aid to placement, not a promise of where ink lands.</p>
            <p>
              This workspace shows the live camera picture of the platen and draws the platen, its printable
              area and the job&apos;s artwork over it. Any camera the system offers works — a USB webcam, a
              capture card, or a virtual camera from other software; there is no list of supported devices.
            </p>
            <p>
              The overlay is only as good as the four corners marked on the picture. It shows where the RIP
              places the artwork until a print offset has been matched to a test print, and nothing here moves
              a machine or sends a job.
            </p>
          </details>
        </>
      )}
      <div className="camera-workspace__setup" aria-label="Job setup">
        <label htmlFor={artworkId}>Artwork</label>
        {library.length === 0 ? (
          <select id={artworkId} disabled value="">
            <option value="">No artwork imported</option>
          </select>
        ) : (
          <select
            id={artworkId}
            value={art?.id ?? ""}
            onChange={(e) => selectArtwork(e.target.value || null)}
          >
            <option value="">Choose artwork…</option>
            {library.map((a) => (
              <option key={a.id} value={a.id}>
                {a.fileName}
              </option>
            ))}
          </select>
        )}
        <label htmlFor={platenId}>Platen</label>
        <select
          id={platenId}
          value={platen?.id ?? ""}
          onChange={(e) => setActivePlaten(e.target.value || null)}
        >
          {!platen && <option value="">Choose a platen…</option>}
          {platens.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </div>
      <PlatenCameraPanel
        platen={platen}
        placement={placement}
        artwork={artwork}
        place={place}
        unit={unit}
        printerProfileId={printerProfileId}
        rescue={rescue}
      />
      {library.length === 0 && <p>Import artwork in the Print workspace to position it here.</p>}
      <p className="camera-workspace__preview" title="Camera controls never start production">
        Preview only · no job is sent
      </p>
    </div>
  );
}
