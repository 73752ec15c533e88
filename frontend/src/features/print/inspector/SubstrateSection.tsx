// The inspector's substrate: the library's entries for the print mode and the chosen one's facts.
import { InspectorSection } from "../../../components/InspectorSection";
import { sectionDefaultOpen } from "../../../model/frame";
import { useApp } from "../../../store/appStore";
import { costText, findSubstrate, groupByCategory, substratesForMode, surfaceLabels } from "../../business";

export const underbaseMismatchText = (name: string, substrateWantsWhite: boolean): string =>
  substrateWantsWhite
    ? `"${name}" usually gets a white underbase (library starting point), but the white underbase is currently OFF. Enable it in the White Ink section if needed — nothing is changed automatically.`
    : `"${name}" usually prints without a white underbase (library starting point), but the white underbase is currently ON. Disable it in the White Ink section if unneeded — nothing is changed automatically.`;

export function SubstrateSection() {
  const all = useApp((s) => s.substrates);
  const mode = useApp((s) => s.printMode);
  const js = useApp((s) => s.jobSettings);
  const update = useApp((s) => s.updateJobSettings);
  const userMode = useApp((s) => s.userMode);
  const forMode = substratesForMode(all, mode);
  const chosen = findSubstrate(all, js.substrateId);
  const deleted = !!js.substrateId && !chosen;
  return (
    <InspectorSection
      title="Substrate"
      meta={chosen?.name}
      defaultOpen={sectionDefaultOpen("Substrate", userMode)}
    >
      {forMode.length === 0 && !deleted ? (
        <p className="muted">
          No substrates for this print mode yet — manage the library in OPERATE → Costing.
        </p>
      ) : (
        <label>
          Substrate{" "}
          <select
            value={js.substrateId ?? ""}
            onChange={(e) => update({ substrateId: e.target.value || null })}
          >
            <option value="">None selected</option>
            {deleted && <option value={js.substrateId!}>(deleted substrate)</option>}
            {groupByCategory(forMode).map((g) => (
              <optgroup key={g.category} label={g.label}>
                {g.items.map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
      )}
      {deleted && (
        <p className="field-warning">
          The substrate linked to this job is no longer in the library. Pick another or clear the selection.
        </p>
      )}
      {chosen && (
        <>
          <dl className="inspector-facts">
            <dt>Surface</dt>
            <dd>
              {surfaceLabels[chosen.colorClass]} {chosen.builtin && <span className="badge">Built-in</span>}
            </dd>
            <dt>Pretreat</dt>
            <dd>{chosen.pretreatRequired ? "Required" : "Not required"}</dd>
            {chosen.pretreatNotes && <dd>{chosen.pretreatNotes}</dd>}
            {chosen.cureNotes && <dd>Cure: {chosen.cureNotes}</dd>}
            {typeof chosen.maxThicknessMm === "number" && (
              <>
                <dt>Max thickness</dt>
                <dd>{chosen.maxThicknessMm.toFixed(1)} mm</dd>
              </>
            )}
            {costText(chosen) && (
              <>
                <dt>Cost</dt>
                <dd>{costText(chosen)}</dd>
              </>
            )}
          </dl>
          {chosen.notes && <p className="muted">{chosen.notes}</p>}
          {chosen.whiteUnderbaseDefault !== js.underbase.enabled && (
            <p className="field-warning">
              {underbaseMismatchText(chosen.name, chosen.whiteUnderbaseDefault)}
            </p>
          )}
        </>
      )}
    </InspectorSection>
  );
}
