// The cut check as mounted in the project editor: the check run on the open session with the
// workspace's machines and materials, the Job Check tab wired to the session (selecting a finding's
// layers, the duplicate fix as one undo step), and the short readings the left column shows.
import { useState } from "react";
import { select } from "../../../model/design/operations";
import { removeDuplicateCutLines } from "../../../model/cutPreflight/fix";
import { materialLine, mirrorInstruction } from "../../../model/cutPreflight/present";
import { runPreflight, suggestedThresholds, thresholdsById } from "../../../model/cutPreflight/preflight";
import { useApp } from "../../../store/appStore";
import type { Session } from "../projects";
import type { CutCheck, CutVerdict } from "../cutExport";
import type { CraftMaterial, OwnedMachine } from "../../../api/records.gen";
import type { DesignDoc } from "../../../model/design/document";
import { machineLabel, materialLabel } from "../records";
import type { Unit } from "../units";
import { formatLength } from "../units";
import { JobCheckTab } from "./PreflightParts";
import type { PreflightView } from "./usePreflight";
import { usePreflight } from "./usePreflight";

/**
 * The small-detail threshold set chosen in this editor, per open session: a new session (another
 * project, or the same one opened again) starts on the material's suggestion.
 */
export function useSessionThresholds(key: string): [string | null, (id: string | null) => void] {
  const [chosen, setChosen] = useState<Record<string, string>>({});
  const choose = (id: string | null) =>
    setChosen((c) => {
      const rest = { ...c };
      delete rest[key];
      return id === null ? rest : { ...rest, [key]: id };
    });
  return [chosen[key] ?? null, choose];
}

/**
 * The check an export runs: the same check as the Job Check tab, on the document being exported at
 * the moment of the export (never a deferred copy), with the session's threshold choice.
 */
export function useCutCheck(thresholdsId: string | null): CutCheck {
  const ownedMachines = useApp((s) => s.cut.ownedMachines);
  const materials = useApp((s) => s.cut.materials);
  return (session, doc) => cutVerdict(session, doc, { ownedMachines, materials, thresholdsId });
}

/** The verdict of the cut check on one document of a session, in the form the export reads. */
export function cutVerdict(
  session: Session,
  doc: DesignDoc,
  with_: {
    ownedMachines: readonly OwnedMachine[];
    materials: readonly CraftMaterial[];
    thresholdsId: string | null;
  },
): CutVerdict {
  const p = session.project;
  const machine = machineLabel(p.machineProfileId, with_.ownedMachines);
  const material = materialLabel(p.materialId, with_.materials);
  const preflight = runPreflight({
    project: {
      doc,
      artboard: { widthMm: p.artboard.widthMm, heightMm: p.artboard.heightMm },
      kind: p.kind,
      machineProfileId: p.machineProfileId,
      materialId: p.materialId,
      mirrorOverride: p.mirrorOverride,
    },
    profile: machine.profile,
    material: material.material,
    thresholds: thresholdsById(with_.thresholdsId) ?? suggestedThresholds(material.material),
  });
  return {
    findings: preflight.findings.map(({ id, severity, message, objectIds }) => ({
      id,
      severity,
      message,
      objectIds,
    })),
    mirrored: preflight.mirror.fileMirrored,
    mirrorInstruction: mirrorInstruction(preflight.mirror),
  };
}

/** The check on the open session's latest document and settings. */
export function useEditorPreflight(session: Session, thresholdsId: string | null): PreflightView {
  const ownedMachines = useApp((s) => s.cut.ownedMachines);
  const materials = useApp((s) => s.cut.materials);
  const p = session.project;
  return usePreflight({
    doc: session.canvas.doc,
    artboard: p.artboard,
    kind: p.kind,
    machineProfileId: p.machineProfileId,
    materialId: p.materialId,
    mirrorOverride: p.mirrorOverride,
    ownedMachines,
    materials,
    thresholdsId,
  });
}

export function JobCheckPanel({
  session,
  view,
  thresholdsId,
  onThresholds,
}: {
  session: Session;
  view: PreflightView;
  thresholdsId: string | null;
  onThresholds(id: string | null): void;
}) {
  const setCanvas = useApp((s) => s.cutActions.setCanvas);
  const notify = useApp((s) => s.pushNotice);
  return (
    <JobCheckTab
      preflight={view.preflight}
      counts={view.counts}
      chosenThresholds={thresholdsId}
      thresholds={view.thresholds}
      suggested={view.suggested}
      onThresholds={onThresholds}
      onSelectLayers={(ids) => {
        const r = select(session.canvas, ids);
        if (r.changed) setCanvas(session.key, r.state);
      }}
      onRemoveDuplicates={() => {
        // The fix works on the session's current document, not the deferred one the check last saw.
        const r = removeDuplicateCutLines(session.canvas);
        if (r.removed > 0) setCanvas(session.key, r.state);
        notify(r.notice.kind, r.notice.text);
      }}
    />
  );
}

/** The left column's Material readings: whether the file is pre-mirrored and the material line. */
export function MaterialReadings({ view, unit }: { view: PreflightView; unit: Unit }) {
  const use = view.preflight.materialUse;
  const estimate = materialLine(use, (mm) => formatLength(mm, unit, true));
  return (
    <dl className="cut-counts">
      <dt>Mirror HTV</dt>
      <dd>{view.preflight.mirror.fileMirrored ? "On" : "Off"}</dd>
      <dt>Estimate</dt>
      <dd>{estimate ?? (use.ok ? "" : use.reason)}</dd>
    </dl>
  );
}
