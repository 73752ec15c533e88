// The shirt rescue as the camera workspace shows it: the card with its own engine controller and
// engine card, for a screen that has none of its own.
import { useState } from "react";
import type { RescueSlot } from "../camera";
import { aiClient } from "./aiClient";
import { EngineCard } from "./EngineCard";
import { useEngine } from "./engineController";
import { SetupDialog } from "./SetupDialog";
import { ShirtRescue } from "./ShirtRescue";
import "./ai.css";

export function RescueCard({ slot, title }: { slot: RescueSlot; title: string }) {
  const [state, controller] = useEngine(aiClient);
  const [about, setAbout] = useState(false);
  return (
    <>
      <ShirtRescue
        slot={slot}
        title={title}
        state={state}
        controller={controller}
        engineCard={<EngineCard state={state} controller={controller} onAbout={() => setAbout(true)} />}
      />
      {about && <SetupDialog readOnly busy={false} onClose={() => setAbout(false)} />}
    </>
  );
}
