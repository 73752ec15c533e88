// The inspector's white ink: the underbase controls with Max White and its restore, white-only
// layers and the yellow layer, the painted white mask, and the channel preview of a draft RIP.
import { useState } from "react";
import type { BrushMaskRef } from "../../../api/records.gen";
import { InspectorSection } from "../../../components/InspectorSection";
import { sectionDefaultOpen } from "../../../model/frame";
import { brushMaskCaption, whiteLayerCaption, whiteLayerRules } from "../../../model/inspector";
import { inkRoles, maxWhiteChanges, maxWhiteNotes, profileHasWhite } from "../../../model/jobSettings";
import type { UnderbaseSettings } from "../../../model/records";
import { useApp } from "../../../store/appStore";
import { selectedArtworkOf } from "../../artwork";
import { draftIsStale } from "../draftRipSlice";
import { AssetImage } from "./AssetImage";
import { SliderField } from "./fields";
import { MaskPainter } from "./MaskPainter";

export const yellowLayerCaption =
  "White, then a layer of yellow in the design's shape, then the print — each its own print job on the SAME garment, so leave it on the platen between them. The driver has no yellow-only setting, so the yellow layer is sent as a page of pure yellow with colour ink only; which inks the driver uses to lay it is its decision. A photo that fills its rectangle gets a full yellow rectangle under it. This had not been printed through this app before — check the first garment.";

export function WhiteInkSection() {
  const js = useApp((s) => s.jobSettings);
  const u = js.underbase;
  const updateUnderbase = useApp((s) => s.updateUnderbase);
  const updateJob = useApp((s) => s.updateJobSettings);
  const applyMaxWhite = useApp((s) => s.applyMaxWhite);
  const restore = useApp((s) => s.restoreUnderbase);
  const saved = useApp((s) => s.underbaseRestore);
  const autoNote = useApp((s) => s.underbaseAutoNote);
  const passes = useApp((s) => s.whiteOnlyPasses);
  const setPasses = useApp((s) => s.setWhiteOnlyPasses);
  const yellow = useApp((s) => s.yellowLayer);
  const setYellow = useApp((s) => s.setYellowLayer);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const userMode = useApp((s) => s.userMode);
  const [painting, setPainting] = useState(false);

  const rules = whiteLayerRules(js.inkOrder, profile ? profileHasWhite(profile) : null);
  const { layersAllowed, yellowAllowed } = rules;
  const atMax = maxWhiteChanges(u).length === 0;
  const off = !u.enabled;
  const mask = (js.brushMask ?? null) as BrushMaskRef | null;
  const set =
    <K extends keyof UnderbaseSettings>(field: K) =>
    (value: UnderbaseSettings[K]) =>
      updateUnderbase({ [field]: value } as Partial<UnderbaseSettings>);

  return (
    <InspectorSection
      title="White Ink Underbase"
      defaultOpen={sectionDefaultOpen("White Ink Underbase", userMode)}
    >
      {autoNote && <p role="status">{autoNote}</p>}
      <label>
        <input type="checkbox" checked={u.enabled} onChange={(e) => set("enabled")(e.target.checked)} />{" "}
        Generate white underbase
      </label>
      <div className="button-row">
        <button type="button" disabled={atMax} onClick={applyMaxWhite}>
          {atMax ? "White ink is at maximum" : "Max white ink output"}
        </button>
        {saved && (
          <button type="button" onClick={restore}>
            Restore previous
          </button>
        )}
      </div>
      <p className="muted">{maxWhiteNotes[0]}</p>
      <p className="muted">{maxWhiteNotes[1]}</p>
      {saved && (
        <div>
          <p>Changed by max white output</p>
          <ul>
            {maxWhiteChanges(saved).map((c) => (
              <li key={c.field}>
                {c.label}: {c.from} → {c.to}
              </li>
            ))}
          </ul>
          {u.minWhite === 100 && <p className="muted">{maxWhiteNotes[2]}</p>}
        </div>
      )}
      <div role="group" aria-label="White layers before colour" className="segmented">
        {[0, 1, 2, 3].map((n) => (
          <button
            key={n}
            type="button"
            aria-pressed={passes === n}
            disabled={n > 0 && !layersAllowed}
            onClick={() => setPasses(n)}
          >
            {n === 0 ? "None" : n}
          </button>
        ))}
      </div>
      <button
        type="button"
        aria-pressed={yellow}
        disabled={!yellowAllowed}
        onClick={() => setYellow(!yellow)}
      >
        {yellow ? "✓ Special Double Print" : "Special Double Print"}
      </button>
      {yellow && yellowAllowed && <p className="muted">{yellowLayerCaption}</p>}
      {rules.caption === "COLOR_FIRST" ? (
        <p className="muted">
          This job lays colour before white — correct for DTF, where the film is flipped onto the garment.
          White layers go down first, so on a film they would end up on top of the design. Not offered for
          this job.
        </p>
      ) : rules.caption === "NO_WHITE" ? (
        <p className="muted">
          The selected printer profile declares no white channel, so there is nothing to lay a white layer
          with.
        </p>
      ) : (
        passes > 0 && <p className="muted">{whiteLayerCaption(passes, u.enabled, u.density)}</p>
      )}
      <p className="muted">
        Applies to Send to GT-3 and Print via system driver — the sends that go through Brother&apos;s driver.
        The native PRINT path does not lay white-only layers.
      </p>
      <p className="muted">
        White-only is an option Brother&apos;s driver declares on this machine (ArInk=WhiteOnly). This app had
        not printed one before this control existed — check the first stacked garment before relying on it.
      </p>
      <label>
        White follows{" "}
        <select
          value={u.source ?? "TRANSPARENCY"}
          disabled={off}
          onChange={(e) => set("source")(e.target.value as UnderbaseSettings["source"])}
        >
          <option value="TRANSPARENCY">Transparency (opacity)</option>
          <option value="LUMINANCE">Luminance (light-on-dark art)</option>
        </select>
      </label>
      <SliderField
        label="Density"
        min={0}
        max={100}
        suffix="%"
        disabled={off && passes === 0}
        value={u.density}
        onCommit={set("density")}
      />
      <SliderField
        label="Max white"
        min={0}
        max={100}
        suffix="%"
        disabled={off}
        value={u.maxWhite}
        onCommit={set("maxWhite")}
      />
      <SliderField
        label="Min white"
        min={0}
        max={100}
        suffix="%"
        disabled={off}
        value={u.minWhite}
        onCommit={set("minWhite")}
      />
      <SliderField
        label="Gamma"
        min={0.5}
        max={2}
        step={0.05}
        decimals={2}
        disabled={off}
        value={u.gamma}
        onCommit={set("gamma")}
      />
      <SliderField
        label="Choke"
        min={0}
        max={2}
        step={0.05}
        decimals={2}
        suffix="mm"
        disabled={off}
        value={u.chokeMm}
        onCommit={set("chokeMm")}
      />
      <SliderField
        label="Spread"
        min={0}
        max={2}
        step={0.05}
        decimals={2}
        suffix="mm"
        disabled={off}
        value={u.spreadMm}
        onCommit={set("spreadMm")}
      />
      <SliderField
        label="Threshold"
        min={0}
        max={255}
        disabled={off}
        value={u.threshold}
        onCommit={set("threshold")}
      />
      <SliderField
        label="Transparency comp."
        min={0}
        max={100}
        suffix="%"
        disabled={off}
        value={u.transparencyCompensation}
        onCommit={set("transparencyCompensation")}
      />
      <label>
        <input
          type="checkbox"
          disabled={off}
          checked={u.highlightWhite}
          onChange={(e) => set("highlightWhite")(e.target.checked)}
        />{" "}
        Highlight white
      </label>
      <label>
        <input
          type="checkbox"
          disabled={off}
          checked={u.blackKnockout}
          onChange={(e) => set("blackKnockout")(e.target.checked)}
        />{" "}
        Black knockout
      </label>
      <div className="white-mask">
        <p className="muted">{brushMaskCaption(mask, art?.sha256)}</p>
        <button
          type="button"
          disabled={!art || !placement}
          title={!art || !placement ? "Place an artwork first" : undefined}
          onClick={() => setPainting(true)}
        >
          {mask ? "Edit mask…" : "Paint mask…"}
        </button>
        {mask && (
          <button type="button" onClick={() => updateJob({ brushMask: null })}>
            Remove mask
          </button>
        )}
      </div>
      <ChannelPreview />
      <p className="muted">
        Preview RIPs at 180 dpi — production rasters use the job quality&apos;s full resolution.
      </p>
      {painting && art && <MaskPainter artwork={art} onClose={() => setPainting(false)} />}
    </InspectorSection>
  );
}

type View = "Original" | "White" | "Color" | "Composite";
const viewCaptions: Record<View, [string, string]> = {
  Original: [
    "The file as imported, untouched.",
    "Not ripped at all — this is the source, shown for comparison. Nothing in this app ever modifies it.",
  ],
  White: [
    "The white underbase as greyscale, after density, gamma, the alpha gate, black knockout and any choke or spread. Black means no white ink.",
    "Pre-halftone and not a film. It shows how much white is asked for, not the dots that will carry it.",
  ],
  Color: [
    "A naive CMYK→RGB inversion of the pre-halftone colour planes — roughly, where ink is asked for and how much.",
    "Not colour-managed and not a separation. It predicts coverage, not what any ink will look like once it is on fabric and cured.",
  ],
  Composite: [
    "The artwork flattened over a flat swatch of the garment colour you chose, positioned as it will be placed.",
    "A POSITIONAL preview, not a colour proof. Nothing here is colour-managed, and the swatch is a colour name this app turned into three numbers — not a measurement of the garment in your hand.",
  ],
};

function ChannelPreview() {
  const draft = useApp((s) => s.draftRip);
  const running = useApp((s) => s.draftRipRunning);
  const stale = useApp(draftIsStale);
  const generate = useApp((s) => s.generateDraftRip);
  const art = useApp(selectedArtworkOf);
  const [view, setView] = useState<View>("Composite");
  const path =
    view === "Original"
      ? (art?.previewPath ?? art?.thumbPath ?? null)
      : view === "White"
        ? draft?.previewWhite
        : view === "Color"
          ? draft?.previewColor
          : draft?.previewComposite;
  const missing =
    view === "Original"
      ? art
        ? "Preview image unavailable"
        : "No artwork selected"
      : "Preview image unavailable";
  return (
    <div className="channel-preview">
      <button type="button" disabled={running} onClick={() => void generate()}>
        {running ? (
          <>
            <span className="spinner" aria-hidden="true" /> RIPping preview…
          </>
        ) : draft ? (
          "Regenerate preview"
        ) : (
          "Generate preview"
        )}
      </button>
      {draft && (
        <>
          <div role="group" aria-label="Preview plane" className="segmented">
            {(Object.keys(viewCaptions) as View[]).map((v) => (
              <button key={v} type="button" aria-pressed={view === v} onClick={() => setView(v)}>
                {v}
              </button>
            ))}
          </div>
          <div
            className={view === "White" ? "preview-frame preview-frame--dark" : "preview-frame checkerboard"}
          >
            {view !== "Original" && stale ? (
              <p className="muted">Out of date: the settings changed. Press Regenerate preview.</p>
            ) : (
              <AssetImage path={path} alt={`${view} preview`} missing={missing} />
            )}
          </div>
          <p className="muted">{viewCaptions[view][0]}</p>
          <p className="muted">{viewCaptions[view][1]}</p>
          <p className="muted">
            Draft preview — ripped at 180 dpi, not the job&apos;s raster — {draft.widthPx} × {draft.heightPx}{" "}
            px
          </p>
          {view !== "Original" && (
            <p className="muted">
              Every plane here is PRE-HALFTONE. The printer receives one bit per dot; these are the
              continuous-tone planes the screening is computed from. This app has never shown you the dots
              themselves.
            </p>
          )}
          <table>
            <caption>
              UNCALIBRATED estimate — vendor-claimed consumption; ink calibration is not built yet
            </caption>
            <thead>
              <tr>
                <th>Channel</th>
                <th>Coverage</th>
                <th>Est. mL</th>
              </tr>
            </thead>
            <tbody>
              {draft.coverage.map((c) => (
                <tr key={c.channel}>
                  <td>{inkRoles.find((r) => r.role === c.channel)?.name ?? c.channel}</td>
                  <td>{(c.coverage * 100).toFixed(1)}%</td>
                  <td>{c.estimatedMl.toFixed(2)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="muted">Preview reflects the settings at generation time.</p>
        </>
      )}
    </div>
  );
}
