// The inspector's colour management: the CMYK ICC profile with its "made for" links and the soft
// proof, the rendering intent, ink limits, adjustments and the ink tone curve.
import { useEffect, useState } from "react";
import type { IccProfileRecord, RenderingIntent } from "../../../api/records.gen";
import { ConfirmButton } from "../../../components/ConfirmButton";
import { InspectorSection } from "../../../components/InspectorSection";
import { errorText } from "../../../model/errorText";
import { sectionDefaultOpen } from "../../../model/frame";
import type { CurvePoint } from "../../../model/inspector";
import {
  colorSettingsOf,
  curveAt,
  curveInputs,
  curveSliderValues,
  curveWithSlider,
  customCurvePoints,
  suggestedIccProfile,
} from "../../../model/inspector";
import { useApp } from "../../../store/appStore";
import { openFileDialog } from "../../../store/platform";
import { selectedArtworkOf } from "../../artwork";
import { AssetImage } from "./AssetImage";
import { SliderField } from "./fields";

export const renderingIntents: readonly { value: RenderingIntent; label: string }[] = [
  { value: "PERCEPTUAL", label: "Perceptual" },
  { value: "RELATIVE_COLORIMETRIC", label: "Relative colorimetric" },
  { value: "SATURATION", label: "Saturation" },
  { value: "ABSOLUTE_COLORIMETRIC", label: "Absolute colorimetric" },
];

export function ColorSection() {
  const js = useApp((s) => s.jobSettings);
  const color = colorSettingsOf(js);
  const substrateId = js.substrateId;
  const update = useApp((s) => s.updateColorSettings);
  const icc = useApp((s) => s.iccProfiles);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const importIcc = useApp((s) => s.importIccProfileFrom);
  const removeIcc = useApp((s) => s.removeIccProfile);
  const userMode = useApp((s) => s.userMode);
  const chosenId = color.cmykIccId;
  const chosen = chosenId ? (icc.find((p) => p.id === chosenId) ?? null) : null;
  const missing = !!chosenId && !chosen;
  const suggested = suggestedIccProfile(icc, activeProfileId, substrateId);

  return (
    <InspectorSection
      title="Color Management"
      defaultOpen={sectionDefaultOpen("Color Management", userMode, false)}
    >
      <label>
        CMYK profile{" "}
        <select value={chosenId ?? ""} onChange={(e) => update({ cmykIccId: e.target.value || null })}>
          <option value="">Built-in separation (uncalibrated)</option>
          {missing && <option value={chosenId!}>Missing profile — select another</option>}
          {icc.map((p) => (
            <option key={p.id} value={p.id} title={`${p.fileName} — ${p.colorSpace}`}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      {missing && (
        <p className="field-warning">
          The ICC profile this job names is no longer in the library. Select another.
        </p>
      )}
      {!chosenId && (
        <p className="muted">
          Without a profile the documented uncalibrated separation is used: a plain conversion to CMYK that no
          printer or ink was measured for.
        </p>
      )}
      {suggested && suggested.id !== chosenId && (
        <p className="card">
          Linked to this {suggested.substrateId ? "printer/substrate" : "printer"}: {suggested.name}{" "}
          <button type="button" onClick={() => update({ cmykIccId: suggested.id })}>
            Use it
          </button>
        </p>
      )}
      <div className="button-row">
        <button
          type="button"
          onClick={async () => {
            const [path] = await openFileDialog({
              multiple: false,
              title: "Import ICC profile",
              filters: [{ name: "ICC Profile", extensions: ["icc", "icm"] }],
            });
            if (path) await importIcc(path);
          }}
        >
          Import ICC…
        </button>
        {chosen && (
          <ConfirmButton confirmLabel="Delete?" onConfirm={() => void removeIcc(chosen.id)}>
            Delete
          </ConfirmButton>
        )}
      </div>
      {chosen && <IccLinksBlock key={chosen.id} profile={chosen} />}
      {/* A job naming a profile that is gone keeps its controls: only the select says so. */}
      <SoftProof iccId={chosenId} intent={color.renderingIntent} />
      <label>
        Rendering intent{" "}
        <select
          value={color.renderingIntent}
          disabled={!chosenId}
          onChange={(e) => update({ renderingIntent: e.target.value as RenderingIntent })}
        >
          {renderingIntents.map((i) => (
            <option key={i.value} value={i.value}>
              {i.label}
            </option>
          ))}
        </select>
      </label>
      {!chosenId && (
        <p className="muted">
          Rendering intent applies only with an ICC profile — the built-in separation has no intent.
        </p>
      )}
      <SliderField
        label="Total ink limit"
        min={100}
        max={400}
        step={10}
        suffix="%"
        value={color.totalInkLimit}
        onCommit={(v) => update({ totalInkLimit: v })}
      />
      <fieldset>
        <legend>Channel ink limits</legend>
        {(
          [
            ["Cyan", "channelLimitC"],
            ["Magenta", "channelLimitM"],
            ["Yellow", "channelLimitY"],
            ["Black", "channelLimitK"],
          ] as const
        ).map(([label, key]) => (
          <SliderField
            key={key}
            label={label}
            min={50}
            max={100}
            suffix="%"
            value={color[key]}
            onCommit={(v) => update({ [key]: v })}
          />
        ))}
      </fieldset>
      <fieldset>
        <legend>Adjustments</legend>
        <SliderField
          label="Brightness"
          min={-50}
          max={50}
          value={color.brightness}
          onCommit={(v) => update({ brightness: v })}
        />
        <SliderField
          label="Contrast"
          min={-50}
          max={50}
          value={color.contrast}
          onCommit={(v) => update({ contrast: v })}
        />
      </fieldset>
      <ToneCurve curve={color.toneCurve} onChange={(toneCurve) => update({ toneCurve })} />
      <div className="card">
        <strong>Set in your printer driver or RIP</strong>
        <p className="muted">
          Colour dot size, white dot size, feed adjustment, print direction and wave/feathering are not sent
          by this application. The locked direct-print path sends only the fixed values captured from the
          ZUZUR&apos;s own driver (360 dpi, unidirectional, MicroWeave on, one dot size).
        </p>
      </div>
      <p className="muted">
        Colour settings apply at RIP time and are part of each job&apos;s raster hash, so changing them
        re-RIPs automatically before printing.
      </p>
    </InspectorSection>
  );
}

/** What the active ICC profile was made for; the links suggest it for matching jobs. */
function IccLinksBlock({ profile }: { profile: IccProfileRecord }) {
  const printers = useApp((s) => s.profiles);
  const substrates = useApp((s) => s.substrates);
  const saveLinks = useApp((s) => s.saveIccProfileLinks);
  const [inkSet, setInkSet] = useState(profile.inkSet ?? "");
  const links = {
    printerProfileId: profile.printerProfileId ?? null,
    inkSet: profile.inkSet ?? null,
    substrateId: profile.substrateId ?? null,
  };
  const stalePrinter = !!links.printerProfileId && !printers.some((p) => p.id === links.printerProfileId);
  const staleSubstrate = !!links.substrateId && !substrates.some((s) => s.id === links.substrateId);
  return (
    <>
      <p className="muted">
        Active: {profile.name} · {profile.fileName} · {profile.colorSpace}
      </p>
      <details>
        <summary>Made for (suggests this profile)</summary>
        <label>
          Printer{" "}
          <select
            value={links.printerProfileId ?? ""}
            onChange={(e) => void saveLinks(profile.id, { printerProfileId: e.target.value || null })}
          >
            <option value="">Any printer</option>
            {stalePrinter && <option value={links.printerProfileId!}>Deleted printer profile</option>}
            {printers.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Ink set{" "}
          <input
            value={inkSet}
            onChange={(e) => setInkSet(e.target.value)}
            onBlur={() => {
              const next = inkSet.trim() || null;
              if (next !== links.inkSet) void saveLinks(profile.id, { inkSet: next });
            }}
          />
        </label>
        <label>
          Substrate{" "}
          <select
            value={links.substrateId ?? ""}
            onChange={(e) => void saveLinks(profile.id, { substrateId: e.target.value || null })}
          >
            <option value="">Any substrate</option>
            {staleSubstrate && <option value={links.substrateId!}>Deleted substrate</option>}
            {substrates.map((s) => (
              <option key={s.id} value={s.id}>
                {s.name}
              </option>
            ))}
          </select>
        </label>
      </details>
    </>
  );
}

type ProofState = { key: string; path?: string; error?: string } | null;

function SoftProof({ iccId, intent }: { iccId: string | null; intent: RenderingIntent }) {
  const art = useApp(selectedArtworkOf);
  const softProof = useApp((s) => s.softProofArtwork);
  const [on, setOn] = useState(false);
  const [proof, setProof] = useState<ProofState>(null);
  const key = art && iccId ? `${art.id}|${iccId}|${intent}` : null;
  useEffect(() => {
    if (!on || !art || !iccId || !key) return;
    let current = true;
    // Only the answer for the artwork, profile and intent on screen is kept.
    softProof(art.id, iccId, intent).then(
      (path) => current && setProof({ key, path }),
      (error: unknown) => current && setProof({ key, error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [on, art, iccId, intent, key, softProof]);
  const shown = proof && proof.key === key ? proof : null;
  return (
    <div className="soft-proof">
      <label title={iccId ? undefined : "Soft proof needs a CMYK ICC profile."}>
        <input
          type="checkbox"
          checked={on && !!iccId}
          disabled={!iccId}
          onChange={(e) => setOn(e.target.checked)}
        />{" "}
        Soft proof (simulation)
      </label>
      {!iccId && <p className="muted">Soft proof needs a CMYK ICC profile.</p>}
      {on && iccId && !art && <p className="muted">Select an artwork to soft proof.</p>}
      {on && iccId && art && (
        <>
          <div className="soft-proof__pair">
            <AssetImage path={art.previewPath ?? art.thumbPath ?? null} alt="Artwork" />
            {shown === null ? (
              <p className="muted">Proofing…</p>
            ) : shown.error !== undefined ? (
              <p className="field-error">{shown.error}</p>
            ) : (
              <AssetImage path={shown.path ?? null} alt="Simulated print" />
            )}
          </div>
          <p className="muted">
            Simulated through the profile to CMYK and back to the screen — a simulation, not a measured proof.
          </p>
        </>
      )}
    </div>
  );
}

const graphSamples = Array.from({ length: 21 }, (_, i) => i * 5);

function ToneCurve({ curve, onChange }: { curve: CurvePoint[]; onChange: (c: CurvePoint[]) => void }) {
  const values = curveSliderValues(curve);
  const custom = customCurvePoints(curve);
  const path = graphSamples.map((x, i) => `${i ? "L" : "M"}${x},${100 - curveAt(curve, x)}`).join(" ");
  return (
    <fieldset className="tone-curve">
      <legend>Ink tone curve</legend>
      <svg viewBox="0 0 100 100" width={100} height={100} role="img" aria-label="Ink tone curve graph">
        <path
          d="M0,100 L100,0"
          className="tone-curve__diagonal"
          stroke="currentColor"
          opacity={0.3}
          fill="none"
        />
        <path d={path} stroke="currentColor" fill="none" />
      </svg>
      {curveInputs.map((input, i) => (
        <SliderField
          key={input}
          label={`${input}% in`}
          min={0}
          max={100}
          suffix="%"
          value={values[i]!}
          onCommit={(v) => onChange(curveWithSlider(curve, i, v))}
        />
      ))}
      {custom > 0 && (
        <p className="muted">
          This curve has {custom} custom point(s). Moving a slider replaces it with the five points below.
        </p>
      )}
      <button type="button" onClick={() => onChange([])}>
        Straighten curve
      </button>
    </fieldset>
  );
}
