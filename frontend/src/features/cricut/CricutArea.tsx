// The Cut Studio. Its root reads the unit and the craft records once, on the first visit takes up the
// recovery copy of unsaved work or starts a vinyl decal, guards every action that would drop unsaved
// work, and shows the dashboard, the wizard, the editor or a record screen.
import { useEffect, useState } from "react";
import { Modal } from "../../components/Modal";
import { appStore, useApp } from "../../store/appStore";
import type { CanvasHost } from "./canvasHost";
import { Dashboard, DiscardBar } from "./Dashboard";
import type { Guarded } from "./Dashboard";
import { Editor } from "./Editor";
import { MaterialLibrary } from "./MaterialLibrary";
import { MyMachines } from "./MyMachines";
import { isDirty } from "./projects";
import { defaultOwnedMachine } from "./records";
import { backFrom, routeView } from "./state";
import { Wizard } from "./Wizard";
import type { WizardDraft } from "./wizard";
import { newWizardDraft } from "./wizard";
import "./cricut.css";

/** "Which program made it?": a px-sized SVG's readings, over whatever view is open. */
function PxQuestion() {
  const prompt = useApp((s) => s.cut.pxPrompt);
  const answer = useApp((s) => s.cutActions.answerPxPrompt);
  if (!prompt) return null;
  return (
    <Modal label={`Which program made “${prompt.name}”?`} onClose={() => answer(null)} className="cut-dialog">
      <h3 id="cut-px-title">Which program made “{prompt.name}”?</h3>
      <p>
        This file does not state its physical size — it is measured in px, and programs disagree on how many
        px make an inch. Which program made it?
      </p>
      <ul className="cut-projects__list">
        {prompt.options.map((o, i) => (
          <li key={`${o.label}-${i}`}>
            <button type="button" className="button" onClick={() => answer(i)}>
              {o.label} — {o.detail} — {o.size}
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="button" onClick={() => answer(null)}>
        Cancel import
      </button>
    </Modal>
  );
}

export default function CricutArea({ canvasHost }: { canvasHost?: CanvasHost }) {
  const view = useApp((s) => s.cut.view);
  const session = useApp((s) => s.cut.session);
  const draft = useApp((s) => s.cut.wizardDraft as WizardDraft | null);
  const unit = useApp((s) => s.cut.unit);
  const owned = useApp((s) => s.cut.ownedMachines);
  const { loadUnit, loadRecords, go, startFirstProject, setWizardDraft } = useApp((s) => s.cutActions);
  const [pending, setPending] = useState<{ label: string; go: () => void } | null>(null);
  const shown = routeView(view, session !== null, draft !== null);
  useEffect(() => {
    void loadUnit();
    void loadRecords();
  }, [loadUnit, loadRecords]);
  useEffect(() => {
    if (shown === "dashboard") void startFirstProject();
  }, [shown, startFirstProject]);
  const guard: Guarded = (label, action) => {
    if (isDirty(appStore.getState().cut.session)) setPending({ label, go: action });
    else action();
  };
  const startWizard = () => {
    setWizardDraft(newWizardDraft(defaultOwnedMachine(owned)?.id ?? null, unit));
    go({ name: "wizard" });
  };
  const back = () => go(backFrom(view, session !== null, draft !== null));
  const bar = pending && session && (
    <DiscardBar
      name={session.project.name}
      label={pending.label}
      onKeep={() => setPending(null)}
      onDiscard={() => {
        const action = pending.go;
        setPending(null);
        action();
      }}
    />
  );
  let screen;
  switch (shown) {
    case "materials":
      screen = <MaterialLibrary onBack={back} />;
      break;
    case "machines":
      screen = <MyMachines onBack={back} />;
      break;
    case "editor":
      screen = <Editor key={session!.key} session={session!} canvasHost={canvasHost} />;
      break;
    case "wizard":
      screen = <Wizard draft={draft!} guard={guard} />;
      break;
    default:
      screen = <Dashboard guard={guard} startWizard={startWizard} />;
  }
  return (
    <>
      {bar}
      {screen}
      <PxQuestion />
    </>
  );
}
