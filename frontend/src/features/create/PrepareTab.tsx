// The Prepare artwork tab: the selected artwork on its garment or a checker with its file facts, the
// guided Improve for Print pass with its sign-off, the readiness card, the resolution plan, the
// hand-off to an installed program and the vinyl-cut check.
import { useEffect, useMemo, useRef, useState } from "react";
import { assetUrl } from "../../api/client";
import type { ArtworkRecord, ExternalApp, UpscalePlan } from "../../api/records.gen";
import { errorText } from "../../model/errorText";
import { garmentColorCss, isGt3Profile, profileHasWhite } from "../../model/jobSettings";
import {
  correctionPlan,
  gradeResolution,
  handoffState,
  nativeSizeAtTarget,
  placeAtNativeSize,
  placementSummary,
  prepFindings,
  prepSettingsKey,
  reviewProgress,
} from "../../model/printPrep";
import {
  cutSize,
  externalAppsSummary,
  fileSizeText,
  handoffFooter,
  matFit,
  mats,
  mirrorAdvice,
  originalDetailText,
  shortChecksum,
  staleness,
  statusChipText,
  switchDefaults,
  vinylMaterials,
  type PrepSession,
  type PrepSwitches,
  type VinylMaterial,
} from "../../model/prepareArtwork";
import { lengthText, sizeText } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { openFileDialog } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import { ReadinessCard } from "./ReadinessCard";
import { checker, ImproveSwitches, PrepCompare, ReviewSignoff } from "./ImproveParts";

const artworkFilter = {
  name: "Artwork",
  extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"],
};

const pictureOf = (a: Pick<ArtworkRecord, "previewPath" | "thumbPath">) => a.previewPath || a.thumbPath || "";

export function PrepareTab({ onDesign }: { onDesign: () => void }) {
  const art = useApp(selectedArtworkOf);
  const importArtworkPaths = useApp((s) => s.importArtworkPaths);
  if (!art)
    return (
      <section className="create-prepare create-prepare--empty" aria-labelledby="prepare-title">
        <h2 id="prepare-title">Prepare artwork</h2>
        <p>Select or import artwork to check it for print.</p>
        <button
          type="button"
          className="button primary"
          onClick={async () => {
            try {
              const paths = await openFileDialog({
                multiple: true,
                filters: [artworkFilter],
                title: "Import artwork",
              });
              if (paths.length) await importArtworkPaths(paths);
            } catch (e) {
              appStore.getState().pushNotice("error", `Could not import: ${errorText(e)}`);
            }
          }}
        >
          Import
        </button>
      </section>
    );
  return <PrepareArtwork art={art} onDesign={onDesign} />;
}

function PrepareArtwork({ art, onDesign }: { art: ArtworkRecord; onDesign: () => void }) {
  const garment = useApp((s) => s.jobSettings.garmentColor ?? "");
  const garmentCss = garmentColorCss(garment);
  const [ground, setGround] = useState<"garment" | "checker">(garmentCss ? "garment" : "checker");
  const shownGround = garmentCss ? ground : "checker";
  const picture = pictureOf(art);
  return (
    <section className="create-prepare" aria-label="Prepare artwork">
      <div className="create-prepare__preview">
        <div className="segmented" role="group" aria-label="Preview ground">
          <button
            type="button"
            aria-pressed={shownGround === "garment"}
            disabled={!garmentCss}
            title={
              garmentCss
                ? `On the job's garment colour (${garment}), to judge white ink on the blank`
                : `Garment colour not known (“${garment}”), so the checker is shown`
            }
            onClick={() => setGround("garment")}
          >
            Garment
          </button>
          <button type="button" aria-pressed={shownGround === "checker"} onClick={() => setGround("checker")}>
            Checker
          </button>
        </div>
        <figure style={{ background: shownGround === "garment" && garmentCss ? garmentCss : checker }}>
          {picture ? (
            <img src={assetUrl(picture)} alt={art.fileName} style={{ maxWidth: "100%" }} />
          ) : (
            <p className="muted">No preview available</p>
          )}
          <figcaption style={{ background: "#fff", color: "#1d1d1f" }}>{art.fileName}</figcaption>
        </figure>
      </div>
      <div className="create-prepare__cards">
        <ImproveCard art={art} onDesign={onDesign} />
        <div id="print-lab-preflight">
          <ReadinessCard art={art} />
        </div>
        <FileDetails art={art} />
        <div className="create-prepare__actions">
          <button
            type="button"
            className="button primary"
            onClick={() => appStore.getState().setArea("PRINT")}
          >
            Send to PRINT
          </button>
          <button
            type="button"
            className="button"
            title="Colour-based cleanup: background removal, edge cleaning, feather, defringe, trim. Creates a NEW artwork; the original stays untouched."
            onClick={() => appStore.getState().setCleanupOpen(true)}
          >
            Remove background…
          </button>
        </div>
        <div id="print-lab-upscale">
          <ResolutionCard art={art} />
        </div>
        <ExternalAppsCard art={art} />
        <VinylCard art={art} />
      </div>
    </section>
  );
}

function FileDetails({ art }: { art: ArtworkRecord }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const imported = new Date(art.importedAt);
  const rows: [string, React.ReactNode][] = [
    ["Format", art.format.toUpperCase()],
    ["Pixels", `${art.widthPx} × ${art.heightPx} px`],
    ["DPI", `${Math.round(art.dpiX)} × ${Math.round(art.dpiY)}${art.dpiAssumed ? " (assumed)" : ""}`],
    ["File size", fileSizeText(art.fileSizeBytes)],
    [
      "SHA-256",
      <>
        <code title={art.sha256}>{shortChecksum(art.sha256)}</code>{" "}
        <button
          type="button"
          className="button button--ghost"
          onClick={async () => {
            try {
              await navigator.clipboard.writeText(art.sha256);
              setCopied(true);
              if (timer.current) clearTimeout(timer.current);
              timer.current = setTimeout(() => setCopied(false), 1500);
            } catch {
              appStore.getState().pushNotice("error", "Could not copy the checksum to the clipboard");
            }
          }}
        >
          {copied ? "Copied" : "Copy"}
        </button>
      </>,
    ],
    ["Imported", Number.isNaN(imported.getTime()) ? art.importedAt : imported.toLocaleString()],
  ];
  return (
    <section className="card" aria-labelledby="file-details-title">
      <h3 id="file-details-title">File details</h3>
      <dl className="create-facts">
        {rows.map(([k, v]) => (
          <div key={k}>
            <dt>{k}</dt>
            <dd>{v}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

const scrollTo = (id: string) => document.getElementById(id)?.scrollIntoView({ behavior: "smooth" });

function ImproveCard({ art, onDesign }: { art: ArtworkRecord; onDesign: () => void }) {
  const placement = useApp((s) => s.placement);
  const printMode = useApp((s) => s.printMode);
  const unit = useApp((s) => s.unit);
  const jobSettings = useApp((s) => s.jobSettings);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const sessions = useApp((s) => s.aiPrepSessions);
  const busyElsewhere = useApp((s) => s.processingArtwork || s.upscaling || s.deepPreflightRunning);
  const [running, setRunning] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);

  const garment = jobSettings.garmentColor ?? "";
  const garmentCss = garmentColorCss(garment);
  const underbase = !!jobSettings.underbase?.enabled;
  const whiteInPlay = underbase && !!profile && profileHasWhite(profile) && isGt3Profile(profile);
  const pureWhitePx = art.pureWhite?.pureWhitePx ?? 0;
  const summary = placementSummary({ ...art, hasAlpha: !!art.hasAlpha }, placement);
  const grade = gradeResolution(summary.effectiveDpi);
  const native = nativeSizeAtTarget(art);
  const planInputs = {
    effectiveDpi: summary.effectiveDpi,
    hasAlpha: !!art.hasAlpha,
    placed: summary.placed,
    whiteInPlay,
    pureWhitePx,
  };
  const plan = correctionPlan(planInputs);
  const findings = prepFindings(planInputs);
  const settingsKey = prepSettingsKey(activeProfileId, underbase, garment, jobSettings.quality);
  const defaults = useMemo(
    () =>
      switchDefaults({
        suggestBackgroundCleanup: summary.suggestBackgroundCleanup,
        grade: grade.grade,
        whiteInPlay,
        pureWhitePx,
        hasAlpha: !!art.hasAlpha,
      }),
    [summary.suggestBackgroundCleanup, grade.grade, whiteInPlay, pureWhitePx, art.hasAlpha],
  );
  const [switches, setSwitches] = useState<PrepSwitches>(defaults);
  const resetKey = `${art.id}|${garment}|${summary.effectiveDpi}|${summary.suggestBackgroundCleanup}|${summary.suggestResample}`;
  useEffect(() => {
    setSwitches(defaults);
    // The switches start again whenever what suggested them changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resetKey]);

  const switchOf: Partial<Record<string, keyof PrepSwitches>> = {
    BACKGROUND_CLEANUP: "edgeBackground",
    SOURCE_DETAIL: "resample",
    WHITE_PROTECTION: "protectWhite",
  };
  const selected = plan.filter((p) => p.automatic && switchOf[p.id] && switches[switchOf[p.id]!]).length;
  const busy = running || busyElsewhere;
  const session = sessions[art.id] as PrepSession | undefined;
  const st = session ? staleness(session, placement, settingsKey) : null;
  const review = reviewProgress(session?.checks ?? []);
  const state = handoffState({
    ran: !!session,
    stale: !!st?.stale,
    automaticNeedsAttention: !!session?.needsAttention,
    reviewRemaining: review.remaining,
  });
  const footer = handoffFooter(state, {
    sizeChanged: !!st?.sizeChanged,
    settingsChanged: !!st?.settingsChanged,
    remaining: review.remaining,
  });
  const artwork = useApp((s) => s.artwork);
  const before = session ? artwork.find((a) => a.id === session.beforeArtworkId) : undefined;
  const beforePic = before ? pictureOf(before) || before.sourcePath : "";
  const afterPic = pictureOf(art) || art.sourcePath;

  const run = async () => {
    if (!placement || busy) return;
    setRunning(true);
    try {
      await appStore.getState().improveForPrint({
        startId: art.id,
        switches,
        garmentHex: garmentCss,
        settingsKey,
        alive: () => alive.current,
      });
    } finally {
      if (alive.current) setRunning(false);
    }
  };
  const set = (k: keyof PrepSwitches, v: boolean) => setSwitches((s) => ({ ...s, [k]: v }));

  return (
    <section className="card improve-card" aria-labelledby="improve-title">
      <p className="kicker">GUIDED PRINT CHECKS</p>
      <h3 id="improve-title">
        Improve for Print <span className="chip">{statusChipText(findings)}</span>
      </h3>
      <p>{selected} selected</p>
      <ol className="improve-plan">
        {plan.map((p) => {
          const key = p.automatic ? switchOf[p.id] : undefined;
          return (
            <li key={p.id} data-plan={p.id}>
              <strong>{p.title}</strong> <span className="muted">{p.severity.toLowerCase()}</span>
              <p>{p.reason}</p>
              <p className="muted">{`${p.tool} · ${p.result}`}</p>
              {key && (
                <button
                  type="button"
                  className="button button--ghost"
                  onClick={() => set(key, !switches[key])}
                >
                  {switches[key] ? "Included ✓" : "Include"}
                </button>
              )}
            </li>
          );
        })}
      </ol>
      <ImproveSwitches
        switches={switches}
        set={set}
        placed={summary.placed}
        knockOutColour={printMode === "DTG" ? garment : null}
        garmentKnown={!!garmentCss}
        whiteInPlay={whiteInPlay}
        pureWhitePx={pureWhitePx}
      />
      <ul className="improve-facts">
        <li>{art.hasAlpha ? "Transparent background" : "Opaque rectangle"}</li>
        <li>
          {summary.effectiveDpi !== null
            ? `${Math.round(summary.effectiveDpi)} DPI at print size`
            : "Place artwork to measure DPI"}
        </li>
        <li>{grade.label}</li>
      </ul>
      {summary.suggestResample && native && placement && (
        <div className="improve-native">
          <strong>Prefer real source detail?</strong>
          <p>
            {`At 300 effective DPI this file prints at ${lengthText(native.widthMm, unit)} × ${lengthText(native.heightMm, unit)}. This changes print size without creating pixels.`}
          </p>
          <button
            type="button"
            className="button"
            onClick={() => {
              const next = placeAtNativeSize(art, placement);
              if (!next) return;
              appStore.getState().updatePlacement(next);
              appStore
                .getState()
                .pushNotice(
                  "success",
                  `Placement changed to ${lengthText(next.widthMm, unit)} × ${lengthText(next.heightMm, unit)} — 300 effective DPI with no added pixels.`,
                );
            }}
          >
            Use native 300-DPI size
          </button>
        </div>
      )}
      <div className="improve-tools">
        <strong>Prefer manual control?</strong>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => appStore.getState().setCleanupOpen(true)}
        >
          Background & edges
        </button>
        <button type="button" className="button button--ghost" onClick={() => scrollTo("print-lab-upscale")}>
          Upscale
        </button>
        <button
          type="button"
          className="button button--ghost"
          onClick={() => scrollTo("print-lab-preflight")}
        >
          Preflight
        </button>
        <button type="button" className="button button--ghost" onClick={onDesign}>
          Layers & masks
        </button>
      </div>
      <button
        type="button"
        className="button primary"
        disabled={!summary.placed || busy}
        title={summary.placed ? undefined : "Select a platen first so Quorvex knows the physical print size."}
        onClick={() => void run()}
      >
        {busy
          ? "Improving the production copy…"
          : selected > 0
            ? `Improve for Print · ${selected} selected`
            : "Run print checks"}
      </button>
      {session && (
        <div className="improve-result" role="status">
          <strong>
            {session.needsAttention ? "Automatic pass needs attention" : "Automatic pass complete"}
          </strong>
          <ul>
            {session.actions.map((a) => (
              <li key={a}>{a}</li>
            ))}
          </ul>
          <p>{originalDetailText(session.gradeLabel, session.sourceDpi)}</p>
        </div>
      )}
      {session && before && before.id !== art.id && beforePic && afterPic && (
        <PrepCompare
          key={resetKey}
          before={before}
          after={art}
          beforePic={beforePic}
          afterPic={afterPic}
          garment={garment}
          garmentCss={garmentCss}
        />
      )}
      <ReviewSignoff session={session} review={review} />
      <footer className={`improve-footer improve-footer--${state.toLowerCase()}`}>
        <strong>{footer.title}</strong>
        <p>{footer.detail}</p>
        <button
          type="button"
          className="button primary"
          disabled={state !== "READY"}
          title={state === "READY" ? undefined : "Complete the current preparation and operator review first"}
          onClick={() => appStore.getState().setArea("PRINT")}
        >
          Continue to Print
        </button>
      </footer>
    </section>
  );
}

function ResolutionCard({ art }: { art: ArtworkRecord }) {
  const placement = useApp((s) => s.placement);
  const upscaling = useApp((s) => s.upscaling);
  const [plan, setPlan] = useState<UpscalePlan | null>(null);
  const [measuring, setMeasuring] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);
  useEffect(() => setPlan(null), [art.id]);
  const placed = !!placement && placement.widthMm > 0;
  return (
    <section className="card" aria-labelledby="resolution-title">
      <h3 id="resolution-title">Resolution</h3>
      {!placed && (
        <p className="muted">
          Not placed yet. The same file is sharp at 4 inches and soft at 12, so there is no resolution to
          report until it is on a platen at a size.
        </p>
      )}
      <button
        type="button"
        className="button"
        disabled={!placed || measuring || upscaling}
        title={
          placed
            ? undefined
            : "Put the artwork on the platen first — the same image is sharp small and soft large, so resolution is a property of the placed size, not of the file."
        }
        onClick={async () => {
          if (!placement) return;
          setMeasuring(true);
          const reply = await appStore.getState().planUpscaleAt(art.id, placement, () => alive.current);
          if (!alive.current) return;
          setPlan(reply);
          setMeasuring(false);
        }}
      >
        {measuring ? "Measuring…" : "Check"}
      </button>
      {plan && (
        <div className="resolution-plan" role="status">
          <p className={plan.report.belowSoftThreshold ? "warning" : undefined}>{plan.report.verdict}</p>
          <p>{plan.note}</p>
          {plan.capped && <p className="muted">Capped by this app’s memory ceiling, not by the printer.</p>}
          {plan.willResample && (
            <button
              type="button"
              className="button primary"
              disabled={upscaling}
              onClick={async () => {
                if (!placement) return;
                await appStore.getState().upscaleArtworkTo(art.id, placement.widthMm, 300);
                if (alive.current) setPlan(null);
              }}
            >
              {upscaling
                ? "Resampling…"
                : `Resample to ${plan.targetWidthPx ?? "?"} × ${plan.targetHeightPx ?? "?"} px`}
            </button>
          )}
        </div>
      )}
      <p className="muted">
        Resampling lays the same picture on more dots: it smooths edges but adds no detail. A larger source
        file or a smaller print adds detail. The result is a new artwork; the original stays in the library.
      </p>
    </section>
  );
}

function ExternalAppsCard({ art }: { art: ArtworkRecord }) {
  const [apps, setApps] = useState<ExternalApp[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [opening, setOpening] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    void appStore
      .getState()
      .listExternalApps()
      .then((r) => {
        if (!alive.current) return;
        if (r.kind === "done") setApps(r.value);
        else setFailure(r.text);
      });
    return () => void (alive.current = false);
  }, []);
  const summary = apps ? externalAppsSummary(apps) : null;
  return (
    <section className="card external-card" aria-labelledby="external-title">
      <h3 id="external-title">Open in another program</h3>
      {failure !== null ? (
        <p>{`Could not look for installed programs — ${failure}. This is not a finding that you have none.`}</p>
      ) : !summary ? (
        <p className="muted">Looking for installed programs…</p>
      ) : (
        <>
          <ul className="external-apps">
            {summary.installed.map((a) => (
              <li key={a.id}>
                <button
                  type="button"
                  className="button"
                  disabled={opening !== null}
                  aria-label={`Open in ${a.displayName}`}
                  onClick={async () => {
                    setOpening(a.id);
                    await appStore.getState().openInExternalApp(a, art.id);
                    if (alive.current) setOpening(null);
                  }}
                >
                  {opening === a.id ? "Opening…" : "Open"}
                </button>{" "}
                <strong>{a.displayName}</strong>
                <p className="muted">{a.handsOffNote}</p>
              </li>
            ))}
          </ul>
          {summary.line && <p>{summary.line}</p>}
        </>
      )}
      <p className="muted">
        {`Hands over the staged copy of ${art.fileName} — the bytes this app holds and has verified, not the file you imported from, which may have moved or changed. Your artwork is never modified.`}
      </p>
    </section>
  );
}

function VinylCard({ art }: { art: ArtworkRecord }) {
  const placement = useApp((s) => s.placement);
  const unit = useApp((s) => s.unit);
  const [material, setMaterial] = useState<VinylMaterial>("HTV");
  const [matId, setMatId] = useState(mats[0]!.id);
  const mat = mats.find((m) => m.id === matId) ?? mats[0]!;
  const size = cutSize({ ...art, dpiAssumed: !!art.dpiAssumed }, placement);
  const fit = matFit(size, mat, unit);
  const mirror = mirrorAdvice(material);
  return (
    <section className="card vinyl-card" aria-labelledby="vinyl-title">
      <h3 id="vinyl-title">Cutting vinyl</h3>
      <label>
        Material{" "}
        <select
          aria-label="Material"
          value={material}
          onChange={(e) => setMaterial(e.target.value as VinylMaterial)}
        >
          {vinylMaterials.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </label>{" "}
      <label>
        Mat{" "}
        <select aria-label="Mat" value={matId} onChange={(e) => setMatId(e.target.value)}>
          {mats.map((m) => (
            <option key={m.id} value={m.id}>
              {m.name}
            </option>
          ))}
        </select>
      </label>
      <p>
        {Number.isFinite(size.widthMm) && Number.isFinite(size.heightMm)
          ? sizeText(size.widthMm, size.heightMm, unit)
          : "Size not known"}{" "}
        <span className="muted">{size.note}</span>
      </p>
      <p>
        <span className={`badge badge--${mirror.mirror ? "warning" : "good"}`}>{mirror.badge}</span>{" "}
        {mirror.text}
      </p>
      <div className="vinyl-fit" data-verdict={fit.verdict}>
        <strong>{fit.headline}</strong>
        {fit.lines.map((l) => (
          <p key={l}>{l}</p>
        ))}
        <ul className="muted">
          {fit.caveats.map((c) => (
            <li key={c}>{c}</li>
          ))}
        </ul>
      </div>
      <p className="muted">
        This app cannot make the cut line. Tracing a cut needs vectors; this screen holds raster pictures, and
        vector files are refused at import. Make the cut line in your cutting software — this card settles
        only the mirror and the fit.
      </p>
    </section>
  );
}
