// The Cut Studio. Its root reads the unit and the craft records once, starts a vinyl decal on the first visit, guards every action that
// would drop unsaved work, and shows the dashboard, the wizard, the editor or a record screen.
import { useEffect, useState } from "react";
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

let firstVisitDone = false;

export default function CricutArea({ canvasHost }: { canvasHost?: CanvasHost }) {
  const view = useApp((s) => s.cut.view);
  const session = useApp((s) => s.cut.session);
  const draft = useApp((s) => s.cut.wizardDraft as WizardDraft | null);
  const unit = useApp((s) => s.cut.unit);
  const owned = useApp((s) => s.cut.ownedMachines);
  const { loadUnit, loadRecords, go, newProjectOfKind, setWizardDraft } = useApp((s) => s.cutActions);
  const [pending, setPending] = useState<{ label: string; go: () => void } | null>(null);
  const shown = routeView(view, session !== null, draft !== null);
  useEffect(() => {
    void loadUnit();
    void loadRecords();
  }, [loadUnit, loadRecords]);
  useEffect(() => {
    if (shown !== "dashboard" || firstVisitDone) return;
    firstVisitDone = true;
    if (!appStore.getState().cut.session) newProjectOfKind("VINYL_DECAL");
  }, [shown, newProjectOfKind]);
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
    </>
  );
}
