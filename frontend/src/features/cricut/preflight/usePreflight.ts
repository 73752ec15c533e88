// The cut check as the project editor runs it: on the latest document (deferred, so typing stays
// quick), the resolved machine profile, the material and the chosen small-detail thresholds.
import { useDeferredValue, useMemo } from "react";
import type { CraftMaterial, OwnedMachine } from "../../../api/records.gen";
import type { DesignDoc } from "../../../model/design/document";
import type { Preflight, Thresholds } from "../../../model/cutPreflight/preflight";
import { runPreflight, suggestedThresholds, thresholdsById } from "../../../model/cutPreflight/preflight";
import type { Counts } from "../../../model/cutPreflight/present";
import { countFindings } from "../../../model/cutPreflight/present";
import type { MachineLabel, MaterialLabel } from "../records";
import { machineLabel, materialLabel } from "../records";

export type PreflightSource = {
  doc: DesignDoc;
  artboard: { widthMm: number; heightMm: number };
  kind: string;
  machineProfileId: string | null;
  materialId: string | null;
  mirrorOverride: boolean | null;
  ownedMachines: readonly OwnedMachine[];
  materials: readonly CraftMaterial[];
  /** The session's chosen threshold set; null follows the material's suggestion. */
  thresholdsId: string | null;
};

export type PreflightView = {
  preflight: Preflight;
  counts: Counts;
  machine: MachineLabel;
  material: MaterialLabel;
  thresholds: Thresholds;
  suggested: Thresholds;
};

export function usePreflight(s: PreflightSource): PreflightView {
  const doc = useDeferredValue(s.doc);
  const machine = useMemo(
    () => machineLabel(s.machineProfileId, s.ownedMachines),
    [s.machineProfileId, s.ownedMachines],
  );
  const material = useMemo(() => materialLabel(s.materialId, s.materials), [s.materialId, s.materials]);
  const suggested = suggestedThresholds(material.material);
  const thresholds = thresholdsById(s.thresholdsId) ?? suggested;
  const { widthMm, heightMm } = s.artboard;
  const preflight = useMemo(
    () =>
      runPreflight({
        project: {
          doc,
          artboard: { widthMm, heightMm },
          kind: s.kind,
          machineProfileId: s.machineProfileId,
          materialId: s.materialId,
          mirrorOverride: s.mirrorOverride,
        },
        profile: machine.profile,
        material: material.material,
        thresholds,
      }),
    [
      doc,
      widthMm,
      heightMm,
      s.kind,
      s.machineProfileId,
      s.materialId,
      s.mirrorOverride,
      machine.profile,
      material.material,
      thresholds,
    ],
  );
  const counts = useMemo(() => countFindings(preflight.findings), [preflight]);
  return { preflight, counts, machine, material, thresholds, suggested };
}
