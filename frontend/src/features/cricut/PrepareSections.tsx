// The sections of "Prepare for Cricut" that only show the project: its summary, what to set again in
// the cutting software after the upload, and the export history.
import { Fragment } from "react";
import type { CraftMaterial } from "../../api/records.gen";
import type { Layer } from "../../model/design/document";
import type { MachineProfile } from "./catalogue";
import { controlApp, operationLabel } from "./cutExport";
import type { CraftProject } from "./projects";
import { kindLabel } from "./projects";
import { localTime } from "./saveQueue";
import { formatPair } from "./units";

const fileName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function ProjectSummary({
  project,
  summary,
  machine,
  material,
}: {
  project: CraftProject;
  summary?: { rows: readonly { label: string; value: string }[]; materialNeeded: string } | undefined;
  machine: MachineProfile | null;
  material: CraftMaterial | null;
}) {
  return (
    <section aria-label="Project summary">
      <h4>Project summary</h4>
      <dl>
        <dt>Project</dt>
        <dd>
          {project.name} · {kindLabel(project.kind)}
        </dd>
        {summary ? (
          <>
            {/* The check's status rows, the artboard after the design's row, then the material needed. */}
            {summary.rows.map((r) => (
              <Fragment key={r.label}>
                <dt>{r.label}</dt>
                <dd>{r.value}</dd>
                {r.label === "Design" && (
                  <>
                    <dt>Artboard</dt>
                    <dd>{formatPair(project.artboard.widthMm, project.artboard.heightMm, "mm")}</dd>
                  </>
                )}
              </Fragment>
            ))}
            {!summary.rows.some((r) => r.label === "Design") && (
              <>
                <dt>Artboard</dt>
                <dd>{formatPair(project.artboard.widthMm, project.artboard.heightMm, "mm")}</dd>
              </>
            )}
            <dt>Material needed</dt>
            <dd>{summary.materialNeeded}</dd>
          </>
        ) : (
          <>
            <dt>Artboard</dt>
            <dd>{formatPair(project.artboard.widthMm, project.artboard.heightMm, "mm")}</dd>
            <dt>Machine</dt>
            <dd>{machine ? `${machine.manufacturer} ${machine.model}` : "No machine selected"}</dd>
            <dt>Material</dt>
            <dd>{material ? material.name : "No material selected"}</dd>
          </>
        )}
      </dl>
    </section>
  );
}

export function SetAfterUpload({
  mirrorInstruction,
  restore,
}: {
  mirrorInstruction: string | null | undefined;
  restore: readonly Pick<Layer, "id" | "name" | "operation">[];
}) {
  if (!mirrorInstruction && restore.length === 0) return null;
  return (
    <section aria-label={`Set in ${controlApp} after uploading`}>
      <h4>Set in {controlApp} after uploading</h4>
      {mirrorInstruction && <p>{mirrorInstruction}</p>}
      {restore.length > 0 && (
        <>
          <p>
            The SVG does not carry operations: {controlApp} imports every line as a cut. Set these layers’
            operations again there before cutting — otherwise they are cut, not drawn or scored.
          </p>
          <ul>
            {restore.map((l) => (
              <li key={l.id}>
                {l.name} → {operationLabel(l.operation ?? "basic-cut")}
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

export function ExportHistory({ project }: { project: CraftProject }) {
  if (project.exportHistory.length === 0) return null;
  const history = [...project.exportHistory].reverse().slice(0, 5);
  return (
    <details>
      <summary>Export history ({project.exportHistory.length})</summary>
      <ul aria-label="Export history">
        {history.map((e, i) => {
          const when = localTime(e.at);
          return (
            <li key={`${e.at}-${i}`}>
              {fileName(e.filePath)} <span>{when || e.at}</span>{" "}
              {[
                e.format,
                e.mirrored ? "Mirrored" : "Not mirrored",
                e.workflow ? (e.workflow === "PRINT_THEN_CUT" ? "Print Then Cut" : "Cut") : null,
                e.machineName ?? null,
                e.matSize ?? null,
                `${e.warningCount} warning${e.warningCount === 1 ? "" : "s"}`,
              ]
                .filter((t): t is string => t !== null)
                .map((t) => (
                  <span key={t} className="cut-tag">
                    {t}
                  </span>
                ))}
            </li>
          );
        })}
      </ul>
    </details>
  );
}
