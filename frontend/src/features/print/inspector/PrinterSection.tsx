// The inspector's printer: the printer profile, its bed size (with the operator's measurement),
// ink system and channels, and the platen.
import { useState } from "react";
import type { PrinterProfileData } from "../../../api/records.gen";
import { InspectorSection } from "../../../components/InspectorSection";
import { ProfileSelect } from "../../../components/ProfileSelect";
import { sectionDefaultOpen } from "../../../model/frame";
import { bedNameAdvice, checkBedMeasurement, notesWithBedMeasurement } from "../../../model/inspector";
import { inkRoles, inkSystemLabels, printModeLabels } from "../../../model/jobSettings";
import type { InkSystem, PrintMode } from "../../../model/records";
import { bedMeasured, bedNotMeasuredText, displayNumber, fromDisplay, toDisplay } from "../../../model/units";
import { useApp } from "../../../store/appStore";
import { activePlatenOf } from "../../artwork";

const neededInk: Record<PrintMode, InkSystem> = { DTG: "DTG_TEXTILE", DTF: "DTF_PIGMENT", UV_FLATBED: "UV" };

export const inkMismatchText = (mode: PrintMode, installed: InkSystem): string =>
  `${printModeLabels[mode]} mode requires ${inkSystemLabels[neededInk[mode]].long} ink, but this profile has ${inkSystemLabels[installed].long} installed. Switching ink technologies is a physical operation — flush the lines, clean the head and dampers, and reconfigure the machine. It is never a software toggle.`;

export function PrinterSection() {
  const profiles = useApp((s) => s.profiles);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const setActiveProfile = useApp((s) => s.setActiveProfile);
  const platens = useApp((s) => s.platens);
  const platen = useApp(activePlatenOf);
  const setActivePlaten = useApp((s) => s.setActivePlaten);
  const mode = useApp((s) => s.printMode);
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const profile = profiles.find((p) => p.id === activeProfileId) ?? null;
  const mismatch = profile !== null && profile.inkSystem !== neededInk[mode];
  const roleCode = (role: string) => inkRoles.find((r) => r.role === role)?.code ?? "—";

  return (
    <InspectorSection
      title="Printer"
      meta={`${profile?.name ?? "Choose your printer"} · ${platen?.name ?? "No platen"}`}
      defaultOpen={sectionDefaultOpen("Printer", userMode) || mismatch}
    >
      <ProfileSelect
        profiles={profiles}
        selectedId={profile?.id ?? null}
        placeholder="Choose your printer"
        onSelect={setActiveProfile}
      />
      {profile ? (
        <>
          <BedSizeRow key={profile.id} profile={profile} />
          <dl className="inspector-facts">
            <dt>Base engine</dt>
            <dd>{profile.baseEngine}</dd>
            <dt>Connection</dt>
            <dd>{profile.connection}</dd>
            <dt>Installed Ink System</dt>
            <dd>{inkSystemLabels[profile.inkSystem]?.long ?? profile.inkSystem}</dd>
          </dl>
          <ul className="channel-chips" aria-label="Ink channels">
            {profile.channels.map((c) => (
              <li key={c.slot} className="chip">
                {c.slot}: {roleCode(c.role)}
                {c.mappingState === "UNVERIFIED" && (
                  <>
                    {" "}
                    <span className="badge">Unverified</span>
                  </>
                )}
              </li>
            ))}
          </ul>
          {mismatch && (
            <div className="card card--warning" role="alert">
              <strong>Ink system mismatch</strong>
              <p>{inkMismatchText(mode, profile.inkSystem)}</p>
            </div>
          )}
        </>
      ) : (
        <p className="muted">No printer profile selected.</p>
      )}
      <label>
        Platen{" "}
        <select value={platen?.id ?? ""} onChange={(e) => setActivePlaten(e.target.value || null)}>
          {platens.length === 0 ? (
            <option value="">No platens</option>
          ) : (
            <>
              <option value="">No platen</option>
              {platens.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </>
          )}
        </select>
      </label>
      {platen && (
        <p className="muted">
          {displayNumber(platen.widthMm, unit)} × {displayNumber(platen.heightMm, unit)} {unit}
        </p>
      )}
    </InspectorSection>
  );
}

/** The profile's bed size, or the badge that says it was never measured, and the form to record it. */
function BedSizeRow({ profile }: { profile: PrinterProfileData }) {
  const unit = useApp((s) => s.unit);
  const platen = useApp(activePlatenOf);
  const saveProfile = useApp((s) => s.saveProfile);
  const pushNotice = useApp((s) => s.pushNotice);
  const [form, setForm] = useState<{ w: string; h: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const measured = bedMeasured(profile.bedWidthMm, profile.bedHeightMm);
  const shownText = (mm: number) => (mm > 0 ? String(Math.round(toDisplay(mm, unit) * 100) / 100) : "");

  if (!form)
    return (
      <div className="bed-size">
        Bed{" "}
        {measured ? (
          <>
            {displayNumber(profile.bedWidthMm, unit)} × {displayNumber(profile.bedHeightMm, unit)} {unit}{" "}
            <button
              type="button"
              onClick={() => setForm({ w: shownText(profile.bedWidthMm), h: shownText(profile.bedHeightMm) })}
            >
              Edit
            </button>
          </>
        ) : (
          <>
            <span className="badge badge--warning">{bedNotMeasuredText}</span>{" "}
            <button
              type="button"
              onClick={() => setForm({ w: shownText(profile.bedWidthMm), h: shownText(profile.bedHeightMm) })}
            >
              Record it
            </button>
          </>
        )}
      </div>
    );

  // The form takes the unit on screen; the checks and the saved figures are in millimetres.
  const toMmText = (t: string) => {
    const v = Number(t.trim().replace(",", "."));
    return t.trim() === "" || !Number.isFinite(v) ? t : String(Math.max(0, fromDisplay(v, unit)));
  };
  const check = checkBedMeasurement(toMmText(form.w), toMmText(form.h), platen);
  const advice = bedNameAdvice(profile.name);
  const save = async (name: string) => {
    setSaving(true);
    const outcome = await saveProfile({
      ...profile,
      name,
      bedWidthMm: Math.round(check.widthMm * 10) / 10,
      bedHeightMm: Math.round(check.heightMm * 10) / 10,
      notes: notesWithBedMeasurement(profile.notes, new Date().toISOString(), check.widthMm, check.heightMm),
    });
    setSaving(false);
    if (outcome.kind !== "done") return;
    setForm(null);
    for (const w of check.warnings) pushNotice("warning", w);
  };
  return (
    <form
      className="bed-form"
      aria-label="Bed size"
      onSubmit={(e) => {
        e.preventDefault();
        if (check.problems.length === 0) void save(profile.name);
      }}
    >
      <label>
        W{" "}
        <input
          aria-label="Bed width"
          type="number"
          min={0}
          value={form.w}
          onChange={(e) => setForm({ ...form, w: e.target.value })}
        />{" "}
        {unit}
      </label>
      <label>
        H{" "}
        <input
          aria-label="Bed height"
          type="number"
          min={0}
          value={form.h}
          onChange={(e) => setForm({ ...form, h: e.target.value })}
        />{" "}
        {unit}
      </label>
      {check.problems.map((p) => (
        <p key={p} className="field-error" role="alert">
          {p}
        </p>
      ))}
      {check.warnings.map((w) => (
        <p key={w} className="field-warning">
          {w}
        </p>
      ))}
      {advice.kind !== "none" && (
        <p className="muted">
          The profile&apos;s name says the bed is not measured, and would go on contradicting this figure.
          {advice.kind === "hint" &&
            " This app will not rewrite the middle of a name it did not choose — edit it yourself if you want it changed."}
        </p>
      )}
      <button type="submit" disabled={saving || check.problems.length > 0}>
        Save measurement
      </button>
      {advice.kind === "rename" && (
        <button
          type="button"
          disabled={saving || check.problems.length > 0}
          onClick={() => void save(advice.name)}
        >
          Save, and rename to “{advice.name}”
        </button>
      )}
      <button type="button" onClick={() => setForm(null)}>
        Cancel
      </button>
    </form>
  );
}
