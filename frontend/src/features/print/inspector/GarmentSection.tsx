// The inspector's garment (DTG), film (DTF) and object (UV) sections, with the quality select and
// the size grading form they share.
import { useState } from "react";
import { printQualityNames } from "../../../api/records.gen";
import { InspectorSection } from "../../../components/InspectorSection";
import { Modal } from "../../../components/Modal";
import { sectionDefaultOpen } from "../../../model/frame";
import { qualityRaster, sameRasterNote, sizeGradingStatus } from "../../../model/inspector";
import {
  customSubstrateValue,
  garmentColorCss,
  garmentColors,
  garmentTypes,
  qualities,
  sizesFor,
  underbaseAdvice,
  uvSubstrates,
} from "../../../model/jobSettings";
import type { SizeGrading } from "../../../model/sizeGrading";
import { gradingGroups, gradingProblems, percentOf } from "../../../model/sizeGrading";
import { toDisplay } from "../../../model/units";
import { useApp } from "../../../store/appStore";
import { useFilmTools } from "../filmTools";
import { SliderField, UnitField } from "./fields";

export function QualityField() {
  const quality = useApp((s) => s.jobSettings.quality);
  const update = useApp((s) => s.updateJobSettings);
  const pick = (value: string) => printQualityNames.find((q) => q === value);
  const note = sameRasterNote(quality);
  return (
    <>
      <label>
        Quality{" "}
        <select
          value={quality}
          onChange={(e) => {
            const q = pick(e.target.value);
            if (q) update({ quality: q });
          }}
        >
          {qualities.map((q) => (
            <option key={q.value} value={q.value}>
              {q.label} — {qualityRaster[q.value]?.dpi} dpi
            </option>
          ))}
        </select>
      </label>
      {note && <p className="muted">{note}</p>}
    </>
  );
}

export function GarmentSection() {
  const js = useApp((s) => s.jobSettings);
  const garmentType = js.garmentType ?? "";
  const garmentColor = js.garmentColor ?? "";
  const garmentSize = js.garmentSize ?? "";
  const update = useApp((s) => s.updateJobSettings);
  const updateUnderbase = useApp((s) => s.updateUnderbase);
  const setType = useApp((s) => s.setGarmentType);
  const setSize = useApp((s) => s.setGarmentSize);
  const autoNote = useApp((s) => s.underbaseAutoNote);
  const dismissAuto = useApp((s) => s.dismissUnderbaseAutoNote);
  const grading = useApp((s) => s.sizeGrading);
  const gradeNote = useApp((s) => s.sizeGradeNote);
  const placement = useApp((s) => s.placement);
  const undoGrade = useApp((s) => s.undoSizeGrade);
  const dismissGrade = useApp((s) => s.dismissSizeGradeNote);
  const userMode = useApp((s) => s.userMode);
  const [hex, setHex] = useState<string | null>(null);
  const [gradingOpen, setGradingOpen] = useState(false);
  const sizes = sizesFor(garmentType);
  const advice = underbaseAdvice("DTG", garmentColor);
  const typedCss = hex !== null ? garmentColorCss(hex) : null;
  const commitHex = () => {
    if (hex === null) return;
    const css = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.test(hex.trim()) ? garmentColorCss(hex) : null;
    setHex(null);
    if (css && css !== garmentColor) update({ garmentColor: css });
  };

  return (
    <InspectorSection title="Garment" defaultOpen={sectionDefaultOpen("Garment", userMode)}>
      <label>
        Type{" "}
        <select value={garmentType} onChange={(e) => setType(e.target.value)}>
          {!garmentTypes.includes(garmentType) && <option value={garmentType}>{garmentType}</option>}
          {garmentTypes.map((t) => (
            <option key={t} value={t}>
              {t}
            </option>
          ))}
        </select>
      </label>
      <div className="swatches" role="group" aria-label="Color">
        {garmentColors.map((c) => (
          <button
            key={c.name}
            type="button"
            className="swatch"
            title={c.name}
            aria-label={c.name}
            aria-pressed={garmentColor === c.name}
            style={{ background: c.css }}
            onClick={() => update({ garmentColor: c.name })}
          />
        ))}
      </div>
      <label>
        Custom hex{" "}
        <input
          value={hex ?? (garmentColor.startsWith("#") ? garmentColor : "")}
          placeholder="#1a5c3f"
          onChange={(e) => setHex(e.target.value)}
          onBlur={commitHex}
          onKeyDown={(e) => e.key === "Enter" && commitHex()}
        />
        <span
          className="swatch swatch--preview"
          aria-hidden="true"
          style={{ background: typedCss ?? garmentColorCss(garmentColor) ?? "transparent" }}
        />
      </label>
      {advice && <p className="muted">{advice}</p>}
      {autoNote && (
        <div className="card" role="status">
          <p>{autoNote}</p>
          <button type="button" onClick={() => updateUnderbase({ enabled: !js.underbase.enabled })}>
            {js.underbase.enabled ? "No, print without white" : "No, print white anyway"}
          </button>
          <button type="button" onClick={dismissAuto}>
            Got it
          </button>
        </div>
      )}
      <label>
        Size{" "}
        <select value={garmentSize} onChange={(e) => setSize(e.target.value)}>
          {!sizes.includes(garmentSize) && <option value={garmentSize}>{garmentSize}</option>}
          {sizes.map((z) => (
            <option key={z} value={z}>
              {z}
            </option>
          ))}
        </select>
      </label>
      <p className="muted">{sizeGradingStatus(grading, garmentType, garmentSize)}</p>
      <button type="button" onClick={() => setGradingOpen(true)}>
        {grading ? "Edit size grading…" : "Set up size grading…"}
      </button>
      {gradeNote && gradeNote.placement === placement && (
        <div className="card" role="status">
          <p>{gradeNote.text}</p>
          <button type="button" onClick={undoGrade}>
            Undo
          </button>
          <button type="button" onClick={dismissGrade}>
            Got it
          </button>
        </div>
      )}
      <QualityField />
      <SliderField
        label="Ink density"
        min={50}
        max={150}
        suffix="%"
        value={js.inkDensity}
        onCommit={(v) => update({ inkDensity: v })}
      />
      <p className="muted">
        Ink density scales colour ink in this app&apos;s own RIP only; it does not change prints sent to the
        GT-3 or through the system driver.
      </p>
      {gradingOpen && <SizeGradingForm grading={grading} onClose={() => setGradingOpen(false)} />}
    </InspectorSection>
  );
}

function SizeGradingForm({ grading, onClose }: { grading: SizeGrading | null; onClose: () => void }) {
  const save = useApp((s) => s.saveSizeGrading);
  const [enabled, setEnabled] = useState(grading ? grading.enabled : true);
  const chartKeys = gradingGroups.flatMap((g) => g.keys);
  const otherKeys = Object.keys(grading?.percents ?? {}).filter((k) => !chartKeys.includes(k));
  const groups = [...gradingGroups, ...(otherKeys.length ? [{ label: "Other", keys: otherKeys }] : [])];
  const allKeys = groups.flatMap((g) => g.keys);
  const [texts, setTexts] = useState<Record<string, string>>(() =>
    Object.fromEntries(allKeys.map((k) => [k, String(grading ? (percentOf(grading, k) ?? "") : 100)])),
  );
  const values = Object.fromEntries(
    allKeys.map((k) => [k, texts[k]?.trim() ? Number(texts[k]!.replace(",", ".")) : NaN]),
  );
  const problem = gradingProblems(values, allKeys)[0];
  const [saving, setSaving] = useState(false);
  const wide = allKeys.some((k) => k.length > 4);
  return (
    <Modal label="Size grading" onClose={onClose} busy={saving}>
      <h2>Size grading</h2>
      <label>
        <input type="checkbox" checked={enabled} onChange={(e) => setEnabled(e.target.checked)} /> Resize the
        print when I change the garment size or product
      </label>
      <p className="muted">
        100 % is the size you designed at. Every size starts at 100 %; set the others relative to it.
      </p>
      <p className="muted">
        For example: L 100 %, S 90 %, YM 80 % prints a design placed 10 in wide on an L at 9 in on an S and 8
        in on a YM.
      </p>
      {groups.map((g) => (
        <fieldset key={g.label} className={wide ? "grading-group grading-group--wide" : "grading-group"}>
          <legend>{g.label}</legend>
          {g.keys.map((k) => (
            <label key={k}>
              {k}{" "}
              <input
                aria-label={`${k} percent`}
                type="number"
                min={25}
                max={200}
                step={1}
                value={texts[k] ?? ""}
                onChange={(e) => setTexts({ ...texts, [k]: e.target.value })}
              />
              %
            </label>
          ))}
        </fieldset>
      ))}
      {problem && (
        <p className="field-error" role="alert">
          {problem}
        </p>
      )}
      <button
        type="button"
        disabled={!!problem || saving}
        onClick={async () => {
          setSaving(true);
          const percents = Object.fromEntries(allKeys.map((k) => [k, values[k]!]));
          const outcome = await save({ enabled, percents });
          setSaving(false);
          if (outcome.kind === "done") onClose();
        }}
      >
        Save
      </button>
      <button type="button" onClick={onClose}>
        Cancel
      </button>
    </Modal>
  );
}

export function DtfFilmSection() {
  const setOpen = useFilmTools((s) => s.setOpen);
  const userMode = useApp((s) => s.userMode);
  return (
    <InspectorSection title="DTF Film" defaultOpen={sectionDefaultOpen("DTF Film", userMode)}>
      <div className="card">
        <strong>Film output</strong>
        <p>
          DTF rasters are mirrored automatically by the RIP, so the print reads right once the film is
          transferred face down.
        </p>
      </div>
      <QualityField />
      <button type="button" onClick={() => setOpen(true, false)}>
        Open Gang Sheet Builder
      </button>
      <p className="muted">Lay several designs on one film sheet to use it fully.</p>
    </InspectorSection>
  );
}

export function UvSubstrateSection() {
  const js = useApp((s) => s.jobSettings);
  const update = useApp((s) => s.updateJobSettings);
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const named = js.substrate ?? "";
  const isListed = uvSubstrates.includes(named);
  const [custom, setCustom] = useState<boolean>(named !== "" && !isListed);
  const [text, setText] = useState<string | null>(null);
  const choice = custom ? customSubstrateValue : isListed ? named : "";
  const commitName = () => {
    if (text === null) return;
    const name = text.trim();
    setText(null);
    update({ substrate: name === "" ? null : name });
  };
  return (
    <InspectorSection title="UV Substrate" defaultOpen={sectionDefaultOpen("UV Substrate", userMode)}>
      <label>
        Substrate{" "}
        <select
          value={choice}
          onChange={(e) => {
            const v = e.target.value;
            setCustom(v === customSubstrateValue);
            if (v !== customSubstrateValue) update({ substrate: v === "" ? null : v });
          }}
        >
          <option value="">Select substrate…</option>
          {uvSubstrates.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
          <option value={customSubstrateValue}>Custom…</option>
        </select>
      </label>
      {custom && (
        <input
          aria-label="Custom substrate name"
          placeholder="Custom substrate name"
          value={text ?? (isListed ? "" : named)}
          onChange={(e) => setText(e.target.value)}
          onBlur={commitName}
          onKeyDown={(e) => e.key === "Enter" && commitName()}
        />
      )}
      <UnitField
        label="Object height"
        unit={unit}
        min={0}
        max={120}
        step={toDisplay(0.5, unit)}
        valueBase={js.objectHeightMm ?? 0}
        onCommit={(v) => update({ objectHeightMm: v })}
      />
      <p className="muted">
        Verify the object height physically before printing. The 0–120 mm clearance with infrared height
        measurement is the vendor&apos;s claim for the ZUZUR UV19; this app has not verified it.
      </p>
      <QualityField />
      <p>
        Layer order: White → Color <span className="badge">Unverified</span>
      </p>
      <p className="muted">
        Layer sequencing counts as verified only once the channel-map test bars have been printed and checked.
      </p>
    </InspectorSection>
  );
}
