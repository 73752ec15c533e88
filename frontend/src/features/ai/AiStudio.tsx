// The AI studio: design around what is already on the shirt under the platen camera, or make a
// new design from an idea; both share one engine controller and its card.
import { useCallback, useMemo, useState } from "react";
import { assetUrl } from "../../store/platform";
import { useApp } from "../../store/appStore";
import { activePlatenOf, selectedArtworkOf } from "../artwork";
import { PlatenCameraPanel, type RescueSlot } from "../camera";
import { aiClient } from "./aiClient";
import { AiDesigner } from "./AiDesigner";
import { EngineCard } from "./EngineCard";
import { useEngine } from "./engineController";
import { SetupDialog } from "./SetupDialog";
import { ShirtRescue } from "./ShirtRescue";
import "./ai.css";

type StudioMode = "SHIRT" | "NEW";

export default function AiStudio() {
  // Opens on the mode that needs no calibrated platen camera.
  const [mode, setMode] = useState<StudioMode>("NEW");
  const [about, setAbout] = useState(false);
  const [state, controller] = useEngine(aiClient);
  const platen = useApp(activePlatenOf);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const place = useApp((s) => s.placeArtworkExactly);
  const unit = useApp((s) => s.unit);
  const printerProfileId = useApp((s) => s.activeProfileId);
  const setArea = useApp((s) => s.setArea);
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
  const card = <EngineCard state={state} controller={controller} onAbout={() => setAbout(true)} />;
  const rescue = useCallback(
    (slot: RescueSlot) => (
      <ShirtRescue
        slot={slot}
        title="Design around what's on the shirt"
        state={state}
        controller={controller}
        engineCard={<EngineCard state={state} controller={controller} onAbout={() => setAbout(true)} />}
      />
    ),
    [state, controller],
  );
  return (
    <div className="ai-studio" aria-label="AI Studio">
      <header className="ai-studio__head">
        <h2>AI Studio</h2>
        <p>Type a design idea. Print the result straight away with the normal Print buttons.</p>
        <div role="radiogroup" aria-label="Studio mode" className="ai-studio__switch">
          <button type="button" role="radio" aria-checked={mode === "SHIRT"} onClick={() => setMode("SHIRT")}>
            Design around what&apos;s on the shirt
          </button>
          <button type="button" role="radio" aria-checked={mode === "NEW"} onClick={() => setMode("NEW")}>
            New design (no shirt)
          </button>
        </div>
      </header>
      {mode === "SHIRT" ? (
        <div className="ai-studio__shirt">
          <p>
            This uses the platen camera on the platen{" "}
            {platen ? `"${platen.name}"` : "you choose in Job setup"}. Setting the camera up for the first
            time?{" "}
            <button type="button" className="ai-link" onClick={() => setArea("CAMERA")}>
              Camera tab
            </button>
          </p>
          <PlatenCameraPanel
            platen={platen}
            placement={placement}
            artwork={artwork}
            place={place}
            unit={unit}
            printerProfileId={printerProfileId}
            rescue={rescue}
          />
        </div>
      ) : (
        <div className="ai-studio__new">
          <AiDesigner state={state} controller={controller} />
          {card}
        </div>
      )}
      <footer className="ai-studio__foot">
        Local AI: third-party FLUX.2 [klein] 4B (Apache-2.0) running on this computer.{" "}
        <button type="button" className="ai-link" onClick={() => setAbout(true)}>
          About local AI
        </button>
      </footer>
      {about && <SetupDialog readOnly busy={false} onClose={() => setAbout(false)} />}
    </div>
  );
}
