// The Print Readiness card: the basic rows, then the deep checks on demand with their heatmaps.
import { useMemo, useState, type CSSProperties } from "react";
import { assetUrl } from "../../api/client";
import type { ArtworkRecord, DeepPreflightReport } from "../../api/records.gen";
import { activePlatenOf } from "../artwork/state";
import { printableArea } from "../../model/placement";
import {
  basicRows,
  deepFreshness,
  deepRows,
  dpiStatus,
  heatNote,
  heatPixels,
  readinessDpi,
  semiHeatColour,
  thinHeatColour,
  type CheckRow,
} from "../../model/printReadiness";
import { useApp } from "../../store/appStore";

// A heat picture over the preview, its cells kept sharp.
const heatLayerStyle: CSSProperties = {
  position: "absolute",
  inset: 0,
  width: "100%",
  height: "100%",
  imageRendering: "pixelated",
};
export function CheckRows({ rows, greyed = false }: { rows: readonly CheckRow[]; greyed?: boolean }) {
  return (
    <ul className={`readiness-rows${greyed ? " readiness-rows--stale" : ""}`}>
      {rows.map((r) => (
        <li key={r.id} data-check={r.id} className={`readiness-row readiness-row--${r.status}`}>
          <strong>{r.label}</strong> <span className={`badge badge--${r.status}`}>{r.badge}</span>
          <p>{r.detail}</p>
        </li>
      ))}
    </ul>
  );
}

// Heat pictures by their report's array: made once per report, not again on each visit to the tab.
const heatPictures = new WeakMap<readonly number[], string | null>();

/** A heat layer as a picture URL, made once per report and array. */
function useHeatPicture(
  values: readonly number[],
  w: number,
  h: number,
  colour: readonly [number, number, number],
) {
  return useMemo(() => {
    if (heatPictures.has(values)) return heatPictures.get(values) ?? null;
    const px = heatPixels(values, w, h, colour);
    let url: string | null = null;
    if (px && typeof document !== "undefined") {
      const canvas = document.createElement("canvas");
      canvas.width = w;
      canvas.height = h;
      const ctx = canvas.getContext("2d");
      if (ctx) {
        const image = ctx.createImageData(w, h);
        image.data.set(px);
        ctx.putImageData(image, 0, 0);
        url = canvas.toDataURL();
      }
    }
    heatPictures.set(values, url);
    return url;
  }, [values, w, h, colour]);
}

const lowDpiTint = { good: "rgba(0,160,80,0.25)", warning: "rgba(255,170,0,0.3)", poor: "rgba(220,0,0,0.3)" };

function Heatmaps({ art, report, dpi }: { art: ArtworkRecord; report: DeepPreflightReport; dpi: number }) {
  const v = report.visual;
  const semi = useHeatPicture(v.heatSemiTransparent, v.heatWidth, v.heatHeight, semiHeatColour);
  const thin = useHeatPicture(v.heatThinLines, v.heatWidth, v.heatHeight, thinHeatColour);
  const semiAny = v.heatSemiTransparent.some((x) => x > 0);
  const thinAny = v.heatThinLines.some((x) => x > 0);
  const lowAvailable = dpi > 0 && dpi < 300;
  const [show, setShow] = useState({ semi: true, thin: true, low: false });
  const picture = art.previewPath || art.thumbPath;
  const ratio = art.widthPx > 0 && art.heightPx > 0 ? `${art.widthPx} / ${art.heightPx}` : "1 / 1";
  const lowOn = show.low && lowAvailable;
  return (
    <div className="readiness-heat">
      <div className="segmented" role="group" aria-label="Heatmap layers">
        <label>
          <input
            type="checkbox"
            checked={show.semi}
            onChange={(e) => setShow({ ...show, semi: e.target.checked })}
          />
          {`Semi-transparent${semiAny ? "" : " (none)"}`}
        </label>
        <label>
          <input
            type="checkbox"
            checked={show.thin}
            onChange={(e) => setShow({ ...show, thin: e.target.checked })}
          />
          {`Thin lines (<4 dots)${thinAny ? "" : " (none)"}`}
        </label>
        <label title={lowAvailable ? undefined : "At or above the 300 DPI target — nothing to mark"}>
          <input
            type="checkbox"
            disabled={!lowAvailable}
            checked={lowOn}
            onChange={(e) => setShow({ ...show, low: e.target.checked })}
          />
          {`Low DPI${lowAvailable ? "" : " (none)"}`}
        </label>
      </div>
      <div className="readiness-stage" style={{ position: "relative", aspectRatio: ratio, maxWidth: 420 }}>
        {picture ? (
          <img
            src={assetUrl(picture)}
            alt=""
            style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }}
          />
        ) : (
          <p className="muted">No preview available</p>
        )}
        {show.semi && semi && <img data-heat="semi" src={semi} alt="" style={heatLayerStyle} />}
        {show.thin && thin && <img data-heat="thin" src={thin} alt="" style={heatLayerStyle} />}
        {lowOn && (
          <div
            data-heat="low"
            style={{ position: "absolute", inset: 0, background: lowDpiTint[dpiStatus(dpi)] }}
          />
        )}
      </div>
      <p className="muted">{heatNote(lowOn, dpi)}</p>
    </div>
  );
}

export function ReadinessCard({ art }: { art: ArtworkRecord }) {
  const placement = useApp((s) => s.placement);
  const platen = useApp(activePlatenOf);
  const printMode = useApp((s) => s.printMode);
  const jobSettings = useApp((s) => s.jobSettings);
  const unit = useApp((s) => s.unit);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const report = useApp((s) => s.deepPreflight);
  const ctx = useApp((s) => s.deepPreflightCtx);
  const running = useApp((s) => s.deepPreflightRunning);
  const runDeepPreflight = useApp((s) => s.runDeepPreflight);

  const rows = basicRows({
    artwork: { ...art, dpiAssumed: !!art.dpiAssumed, hasAlpha: !!art.hasAlpha },
    placement,
    platen: platen ? { name: platen.name, area: printableArea(platen) } : null,
    printMode,
    garmentColor: jobSettings.garmentColor ?? "",
    unit,
  });
  const now =
    placement && placement.widthMm > 0
      ? {
          artworkId: art.id,
          widthMm: placement.widthMm,
          heightMm: placement.heightMm,
          quality: jobSettings.quality,
        }
      : null;
  const freshness = deepFreshness(ctx, now);
  const shown = report && (freshness === "fresh" || freshness === "stale") ? report : null;
  const stale = freshness === "stale";
  const dpi = readinessDpi(art, placement).dpi;
  const noPlacement = !placement || !(placement.widthMm > 0);
  return (
    <section className="card readiness-card" aria-labelledby="readiness-title">
      <h3 id="readiness-title">
        Print Readiness <span className="muted">(basic checks)</span>
      </h3>
      <p className="muted">Measured file and placement checks—no invented readiness score.</p>
      <CheckRows rows={rows} />
      <h4>
        Deep checks <span className="muted">(deterministic — not AI)</span>
        {shown && stale && <span className="badge badge--warning">STALE</span>}
      </h4>
      <button
        type="button"
        className="button"
        disabled={running || noPlacement}
        title={
          noPlacement
            ? "Set a placement first (select a platen)"
            : "Measures blur, thin lines at the placed size and quality, and a pure-white census — on demand. Identical re-runs are cached."
        }
        onClick={() => void runDeepPreflight()}
      >
        {running ? "Running…" : shown ? "Re-run deep checks" : "Run deep checks"}
      </button>
      {shown ? (
        <>
          {stale && (
            <p className="muted">Artwork size or quality changed since this run — results below are stale.</p>
          )}
          <CheckRows
            greyed={stale}
            rows={deepRows({
              report: shown,
              printMode,
              underbaseEnabled: !!jobSettings.underbase?.enabled,
              profile,
              hasAlpha: !!art.hasAlpha,
            })}
          />
          <Heatmaps art={art} report={shown} dpi={dpi} />
        </>
      ) : (
        <p className="muted">
          Not run yet — checks blur (variance-of-Laplacian), features thinner than 2/4 printer dots at the
          placed size, pure-white pixels on white-ink jobs, semi-transparent pixels and canvas-edge contact,
          with heatmaps. Nothing runs automatically.
        </p>
      )}
    </section>
  );
}
