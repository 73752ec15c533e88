// The split-into-tiles dialog: a design too large for the film, roll or platen is planned as a
// grid of overlapping tiles (each with its marks margin) that fit, every problem listed before
// anything is sent, the tiles previewed over the design, and the set queued through the back end.
import { useRef, useState } from "react";
import type { TileSetRequest } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import type { SplitChoice, TileTarget } from "../../model/tilePlan";
import {
  availableArea,
  defaultGrid,
  defaultOverlapMm,
  dialogProblems,
  firstTileMm,
  firstTileName,
  isRollFilm,
  planTiles,
  queueLabel,
  setName,
  startingName,
  tileDpi,
} from "../../model/tilePlan";
import { assetUrl } from "../../store/platform";
import { useApp } from "../../store/appStore";
import { activePlatenOf } from "../artwork/state";
import { useFilmTools } from "./filmTools";
import "./gangSheet.css";

const previewWidthPx = 460;
const previewHeightPx = 380;

/** A count of tiles as typed: whole, at least 1; anything else is 1. */
const wholeCount = (text: string) => {
  const n = Math.floor(Number(text));
  return Number.isFinite(n) ? Math.max(1, n) : 1;
};
/** A length as typed; an empty field is not a number. */
const lengthOf = (text: string) => (text.trim() === "" ? Number.NaN : Number(text));

export function TileSplitter() {
  const tile = useFilmTools((s) => s.tile);
  // A new target starts the dialog afresh.
  return tile ? <Splitter key={JSON.stringify(tile)} target={tile} /> : null;
}

function Splitter({ target }: { target: TileTarget }) {
  const setTile = useFilmTools((s) => s.setTile);
  const art = useApp((s) => s.artwork.find((a) => a.id === target.artworkId) ?? null);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const platen = useApp((s) => activePlatenOf(s));
  const jobSettings = useApp((s) => s.jobSettings);
  const building = useApp((s) => s.buildingGangSheet);
  const buildTiles = useApp((s) => s.buildTilesFromPlan);

  const media = !target.onPlaten && isRollFilm(jobSettings.media) ? jobSettings.media : null;
  const bed = profile ? { bedWidthMm: profile.bedWidthMm, bedHeightMm: profile.bedHeightMm } : null;
  const area = availableArea({ onPlaten: target.onPlaten, platen, media, profile: bed });
  const areaKnown = area.widthMm > 0 && area.heightMm > 0;

  const [name, setNameText] = useState(() => startingName(art?.fileName));
  // The design's printed width; its height keeps the placed design's proportions.
  const [designWText, setDesignWText] = useState(() => String(Number(target.widthMm.toFixed(2))));
  const [how, setHow] = useState<SplitChoice["kind"]>("size");
  const [colsText, setColsText] = useState(String(defaultGrid.cols));
  const [rowsText, setRowsText] = useState(String(defaultGrid.rows));
  const [tileWText, setTileWText] = useState(() => String(Math.floor(area.widthMm)));
  const [tileHText, setTileHText] = useState(() => String(Math.floor(area.heightMm)));
  const [overlapText, setOverlapText] = useState(String(defaultOverlapMm));
  const [marks, setMarks] = useState(true);
  const [labels, setLabels] = useState(true);
  // Taken before the request, so a second press never sends the set again.
  const busyNow = useRef(false);
  const [busy, setBusy] = useState(false);

  const overlapMm = lengthOf(overlapText);
  const typedWidth = lengthOf(designWText);
  const designWidthMm = typedWidth === Number(target.widthMm.toFixed(2)) ? target.widthMm : typedWidth;
  const designHeightMm =
    designWidthMm === target.widthMm ? target.heightMm : (designWidthMm * target.heightMm) / target.widthMm;
  const sized = designWidthMm > 0 && designHeightMm > 0;
  const split: SplitChoice =
    how === "grid"
      ? { kind: "grid", cols: wholeCount(colsText), rows: wholeCount(rowsText) }
      : { kind: "size", maxTileWMm: lengthOf(tileWText), maxTileHMm: lengthOf(tileHText) };
  const plan = planTiles({
    designWidthMm: sized ? designWidthMm : 0,
    designHeightMm: sized ? designHeightMm : 0,
    area,
    split,
    overlapMm,
    marks,
    labels,
  });
  const problems = dialogProblems({
    target,
    plan,
    media,
    profile: bed,
    hasPlaten: platen !== null,
    artworkPresent: art !== null,
    overlapMm,
  });
  const count = plan.tiles.length;
  const first = firstTileMm(plan);
  const running = busy || building;
  const canQueue = !running && problems.length === 0 && count > 0;

  const close = () => setTile(null);
  async function queue() {
    if (busyNow.current || !canQueue || !profile) return;
    busyNow.current = true;
    setBusy(true);
    const req: TileSetRequest = {
      name: setName(name),
      artworkId: target.artworkId,
      designWidthMm,
      designHeightMm,
      rotationDeg: target.rotationDeg,
      dpi: tileDpi,
      cols: plan.cols,
      rows: plan.rows,
      overlapMm,
      registrationMarks: marks,
      labels,
      printerProfileId: profile.id,
      quality: "PRODUCTION",
      target: target.onPlaten && platen ? { platenId: platen.id, settings: jobSettings } : null,
      media,
    };
    try {
      if ((await buildTiles(req)).kind === "done") close();
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  }

  return (
    <Modal label="Split into tiles" onClose={close} className="gang-sheet tile-splitter" busy={running}>
      <header className="gang-sheet__header modal__head">
        <h2>Split into tiles</h2>
        <button type="button" aria-label="Close split into tiles" onClick={close}>
          ×
        </button>
      </header>
      <div className="gang-sheet__body">
        <section className="gang-sheet__inputs">
          <p>
            {sized
              ? `Design ${designWidthMm.toFixed(1)} × ${designHeightMm.toFixed(1)} mm.`
              : "Enter a design width above 0."}
          </p>
          <NumberField label="Design width (mm)" min={1} value={designWText} onChange={setDesignWText} />
          <p className="muted">The height follows the design&apos;s proportions.</p>
          <p>
            {areaKnown
              ? `Largest tile on this ${area.name}: ${Math.floor(area.widthMm)} × ${Math.floor(area.heightMm)} mm.`
              : `The ${area.name} size is unknown.`}
          </p>
          <label>
            Name
            <input value={name} onChange={(e) => setNameText(e.target.value)} />
          </label>
          <fieldset className="tile-splitter__how">
            <legend>How to split</legend>
            <label className="gang-sheet__check">
              <input type="radio" name="tile-how" checked={how === "size"} onChange={() => setHow("size")} />
              Largest tile size
            </label>
            <label className="gang-sheet__check">
              <input type="radio" name="tile-how" checked={how === "grid"} onChange={() => setHow("grid")} />
              Columns × rows
            </label>
          </fieldset>
          {how === "grid" ? (
            <>
              <NumberField label="Columns" min={1} step={1} value={colsText} onChange={setColsText} />
              <NumberField label="Rows" min={1} step={1} value={rowsText} onChange={setRowsText} />
            </>
          ) : (
            <>
              <NumberField label="Tile width (mm)" min={1} value={tileWText} onChange={setTileWText} />
              <NumberField label="Tile height (mm)" min={1} value={tileHText} onChange={setTileHText} />
            </>
          )}
          <NumberField label="Overlap (mm)" min={0} value={overlapText} onChange={setOverlapText} />
          <p className="muted">
            Overlap is printed on both neighbouring tiles so they can be lined up and butted or overlapped
            when pressing.
          </p>
          <label className="gang-sheet__check">
            <input type="checkbox" checked={marks} onChange={(e) => setMarks(e.target.checked)} />
            Registration marks
          </label>
          <label className="gang-sheet__check">
            <input type="checkbox" checked={labels} onChange={(e) => setLabels(e.target.checked)} />
            Tile labels (A1, A2...)
          </label>
          {(marks || labels) && (
            <p className="muted">
              Marks and labels print in ink outside the design; on DTF film they transfer too - trim them off
              before pressing.
            </p>
          )}
          {problems.length > 0 && (
            <ul className="tile-splitter__problems warning" role="alert" aria-label="Problems">
              {problems.map((p) => (
                <li key={p}>{p}</li>
              ))}
            </ul>
          )}
        </section>
        <section className="gang-sheet__previews" aria-label="Tiles">
          {plan.designWPx >= 1 && plan.designHPx >= 1 && (
            <TilePreview
              widthPx={plan.designWPx}
              heightPx={plan.designHPx}
              thumb={art?.thumbPath ?? null}
              tiles={plan.tiles}
            />
          )}
        </section>
      </div>
      <footer className="gang-sheet__footer modal__foot">
        <dl>
          <dt>Tiles</dt>
          <dd>{plan.cols > 0 ? `${plan.cols} × ${plan.rows} = ${count > 0 ? count : "—"}` : "—"}</dd>
          <dt>Each up to</dt>
          <dd>{first ? `${first.widthMm.toFixed(1)} × ${first.heightMm.toFixed(1)} mm` : "—"}</dd>
        </dl>
        <p className="muted">
          {`Each tile is cut from the design at ${tileDpi} dpi and queued as its own ${target.onPlaten ? "job on this platen" : "DTF job"}, in order: the first is “${firstTileName(name, count)}”.`}
        </p>
        <div className="gang-sheet__actions">
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!canQueue} onClick={() => void queue()}>
            {running ? "Queueing…" : queueLabel(count)}
          </button>
        </div>
      </footer>
    </Modal>
  );
}

type NumberFieldProps = {
  label: string;
  min: number;
  step?: number;
  value: string;
  onChange: (text: string) => void;
};

/** A number typed as text, so that a half-typed value stays as typed. */
function NumberField({ label, min, step, value, onChange }: NumberFieldProps) {
  return (
    <label>
      {label}
      <input type="number" min={min} step={step} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

type TilePreviewProps = {
  widthPx: number;
  heightPx: number;
  thumb: string | null;
  tiles: { label: string; xPx: number; yPx: number; wPx: number; hPx: number }[];
};

/** The design in its own pixels, the thumbnail stretched over it, every tile outlined and labelled. */
function TilePreview({ widthPx, heightPx, thumb, tiles }: TilePreviewProps) {
  const scale = Math.min(previewWidthPx / widthPx, previewHeightPx / heightPx);
  const stroke = 1.5 / scale;
  return (
    <figure className="gang-sheet__sheet tile-splitter__preview">
      <svg
        width={widthPx * scale}
        height={heightPx * scale}
        viewBox={`0 0 ${widthPx} ${heightPx}`}
        role="img"
        aria-label="Tiles over the design"
      >
        {thumb && (
          <image
            href={assetUrl(thumb)}
            preserveAspectRatio="none"
            x={0}
            y={0}
            width={widthPx}
            height={heightPx}
          />
        )}
        <rect
          x={0}
          y={0}
          width={widthPx}
          height={heightPx}
          className="sheet-outline"
          style={{ strokeWidth: stroke }}
        />
        {tiles.map((t) => (
          <g key={t.label} data-tile={t.label}>
            <rect
              x={t.xPx}
              y={t.yPx}
              width={t.wPx}
              height={t.hPx}
              className="tile-outline"
              style={{ strokeWidth: stroke }}
            />
            <text
              x={t.xPx + t.wPx / 2}
              y={t.yPx + t.hPx / 2}
              textAnchor="middle"
              dominantBaseline="central"
              fontSize={Math.max(8, 0.12 * Math.min(t.wPx, t.hPx))}
              className="tile-label"
            >
              {t.label}
            </text>
          </g>
        ))}
      </svg>
    </figure>
  );
}
