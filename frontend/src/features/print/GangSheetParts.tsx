// The gang sheet builder's two long sections: the sheet and its designs on the left, and the
// totals and the build under the previews.
import { ArtworkThumb } from "./ArtworkThumb";
import type { GangSheet } from "./useGangSheet";
import { mm0, mm1, money, percent } from "./useGangSheet";
import {
  autoLayoutCopies,
  clampCopies,
  compositeDpi,
  heightForWidth,
  veryLongRollMm,
} from "../../model/gangSheet";

type MmFieldProps = { label: string; min: number; value: string; onChange: (text: string) => void };

/** A length typed as text, so that a half-typed number stays as typed. */
function MmField({ label, min, value, onChange }: MmFieldProps) {
  return (
    <label>
      {label}
      <input type="number" min={min} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/** The sheet (or platen) and the designs with their widths and copies. */
export function SheetInputs({ g }: { g: GangSheet }) {
  const {
    onPlaten,
    artwork,
    profile,
    platen,
    mode,
    roll,
    rollWidth,
    rollLength,
    name,
    setName,
    widthText,
    setWidthText,
    heightText,
    setHeightText,
    spacingText,
    setSpacingText,
    marginText,
    setMarginText,
    allowRotate,
    setAllowRotate,
    priceText,
    setWidths,
    widthTexts,
    setWidthTexts,
    copies,
    setCopies,
    changePrice,
    natives,
    printWidth,
    area,
    sheetWidth,
    autoNest,
    outOfDate,
    cannotSplit,
    flat,
    filmLength,
    widestRoll,
    rollTooWide,
    rollWidthKnown,
    shownRollIssue,
    usedRollMm,
  } = g;
  return (
    <section className="gang-sheet__inputs">
      <h3>{onPlaten ? (mode === "UV_FLATBED" ? "UV bed" : "Platen") : "Film sheet"}</h3>
      <label>
        Sheet name
        <input value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {onPlaten &&
        (platen && area ? (
          <p>
            {platen.name}: printable area {mm0(area.widthMm)} × {mm0(area.heightMm)} mm.
          </p>
        ) : (
          <p>Choose a platen in the Printer section first.</p>
        ))}
      {!onPlaten && !roll && (
        <>
          <MmField label="Width (mm)" min={1} value={widthText} onChange={setWidthText} />
          <MmField label="Height (mm)" min={1} value={heightText} onChange={setHeightText} />
        </>
      )}
      <MmField label="Spacing (mm)" min={0} value={spacingText} onChange={setSpacingText} />
      {!onPlaten && (
        <>
          <MmField label="Margin (mm)" min={0} value={marginText} onChange={setMarginText} />
          <p className="muted">Margin is kept clear on every edge of the film.</p>
          <label>
            Film price
            <input
              type="number"
              min={0}
              step="0.01"
              value={priceText}
              onChange={(e) => changePrice(roll ? "perMetre" : "perSheet", e.target.value)}
            />
            <span>{roll ? "per metre" : "per sheet"}</span> <span className="muted">(optional)</span>
          </label>
          {roll &&
            (rollWidthKnown ? (
              <p>
                Roll film {mm0(rollWidth!)} mm wide ·{" "}
                {rollLength !== null
                  ? `${mm0(rollLength)} mm long`
                  : `length grows with the content (now ${mm0(usedRollMm)} mm)`}
                .
              </p>
            ) : (
              <p>
                Roll film: enter the roll width in the DTF RIP panel.
                {profile && profile.bedWidthMm > 0 && !(profile.bedHeightMm > 0)
                  ? ` Printer takes media up to ${mm0(profile.bedWidthMm)} mm wide; length is free.`
                  : ""}
              </p>
            ))}
          {shownRollIssue && <p className="warning">{shownRollIssue}</p>}
          {rollTooWide && (
            <p className="warning">
              At {compositeDpi} dpi one sheet can be at most {widestRoll} mm wide, so a {mm0(sheetWidth)} mm
              roll cannot be built here.
            </p>
          )}
          {roll && cannotSplit && (
            <p className="warning">
              A row of this layout is longer than one sheet can be ({widestRoll} mm) — make that design
              smaller.
            </p>
          )}
          {roll && flat.length > 1 && (
            <p>
              Built as {flat.length} consecutive sheets (each at most {widestRoll} mm, the most one{" "}
              {compositeDpi} dpi sheet can hold), cut between rows.
            </p>
          )}
          {roll && filmLength > veryLongRollMm && (
            <p className="warning">
              Very long layout: {(filmLength / 1000).toFixed(1)} m of film. Check that much film is loaded
              before printing.
            </p>
          )}
          {!roll && profile && profile.bedWidthMm > 0 && !(profile.bedHeightMm > 0) && (
            <p className="warning">
              This printer has a width ({mm0(profile.bedWidthMm)} mm) and no length on record, so a fixed
              sheet cannot be checked. Choose Roll film in the DTF RIP panel.
            </p>
          )}
          <p className="muted">
            Vendor-claimed printable width on the ZUZUR A3 bed platens is 257 mm (unverified) — set the sheet
            to match the film you actually load.
          </p>
        </>
      )}
      <label className="gang-sheet__check">
        <input type="checkbox" checked={allowRotate} onChange={(e) => setAllowRotate(e.target.checked)} />
        Allow 90° rotation for a tighter fit
      </label>
      <button
        type="button"
        title="Pack every design with copies onto as little film as possible"
        onClick={autoNest}
      >
        Auto-nest
      </button>
      {outOfDate && (
        <p className="chip">Over {autoLayoutCopies} copies: press Auto-nest to update the layout.</p>
      )}
      <ul className="gang-sheet__artwork" aria-label="Artwork copies">
        {artwork.length === 0 && <li>The artwork library is empty — import designs first.</li>}
        {artwork.map((a) => {
          const native = natives.get(a.id)!;
          const w = printWidth(a);
          const n = copies[a.id] ?? 0;
          const setN = (value: unknown) => setCopies((c) => ({ ...c, [a.id]: clampCopies(value) }));
          return (
            <li key={a.id} aria-label={a.fileName}>
              <ArtworkThumb artwork={a} />
              <div>
                <strong>{a.fileName}</strong>
                <span className="muted">
                  Native {mm1(native.widthMm)} × {mm1(native.heightMm)} mm
                </span>
                <label>
                  Print width (mm)
                  <input
                    type="number"
                    min={1}
                    value={widthTexts[a.id] ?? String(Number(w.toFixed(2)))}
                    onChange={(e) => {
                      const text = e.target.value;
                      setWidthTexts((ts) => ({ ...ts, [a.id]: text }));
                      const v = Number(text);
                      if (text.trim() !== "" && Number.isFinite(v) && v > 0)
                        setWidths((ws) => ({ ...ws, [a.id]: v }));
                    }}
                  />
                </label>
                <span className="muted">→ {mm1(heightForWidth(native, w))} mm tall</span>
                <span className="stepper" role="group" aria-label={`Copies of ${a.fileName}`}>
                  <label htmlFor={`copies-${a.id}`} className="stepper__label">
                    Copies
                  </label>
                  <button
                    type="button"
                    aria-label={`Fewer copies of ${a.fileName}`}
                    onClick={() => setN(n - 1)}
                  >
                    −
                  </button>
                  <input
                    id={`copies-${a.id}`}
                    type="number"
                    aria-label={`Copies of ${a.fileName}`}
                    min={0}
                    max={999}
                    value={n}
                    onChange={(e) => setN(e.target.value)}
                  />
                  <button
                    type="button"
                    aria-label={`More copies of ${a.fileName}`}
                    onClick={() => setN(n + 1)}
                  >
                    +
                  </button>
                </span>
              </div>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

/** The totals of the layout, what did not fit, and Cancel and Build. */
export function SheetFooter({ g }: { g: GangSheet }) {
  const {
    onPlaten,
    artwork,
    profile,
    building,
    badge,
    bedWord,
    roll,
    price,
    layout,
    busy,
    sheetWidth,
    sheetHeight,
    limit,
    placedCount,
    filmLength,
    wasted,
    totalCost,
    overLimitCount,
    nameOf,
    canBuild,
    build,
    close,
    splitIntoTiles,
    sheetCount,
    buildLabel,
  } = g;
  return (
    <footer className="gang-sheet__footer modal__foot">
      <dl>
        <dt>Placed</dt>
        <dd>{placedCount}</dd>
        {onPlaten ? (
          <>
            <dt>Used height</dt>
            <dd>{mm1(layout?.sheets[0]?.usedHeightMm ?? 0)} mm</dd>
            <dt>Utilization</dt>
            <dd>{percent(layout?.sheets[0]?.utilization ?? 0)}</dd>
          </>
        ) : (
          <>
            <dt>Sheets</dt>
            <dd>{sheetCount}</dd>
            <dt>Film used</dt>
            <dd>
              {roll
                ? `${(filmLength / 1000).toFixed(2)} m × ${mm0(sheetWidth)} mm`
                : `${sheetCount} × ${mm0(sheetWidth)} × ${mm0(sheetHeight)} mm`}
            </dd>
            <dt>Waste</dt>
            <dd>{wasted === null ? "—" : percent(wasted)}</dd>
            <dt>Est. film cost</dt>
            <dd title="An estimate from the film price you entered; ink, labour and spoilage are not included.">
              {(roll ? price.perMetre : price.perSheet) === null
                ? "Enter your film price"
                : totalCost === null
                  ? "—"
                  : `${money(totalCost)}${sheetCount > 1 ? ` (${sheetCount} sheets)` : ""}`}
            </dd>
          </>
        )}
      </dl>
      {layout && layout.unplaced.length > 0 && (
        <div className="chips">
          <p className="chip">
            Did not fit: {layout.unplaced.map((u) => `${nameOf(u.id)} ×${u.count}`).join(", ")}
          </p>
          {layout.unplaced.map((u) => {
            const a = artwork.find((x) => x.id === u.id);
            return a ? (
              <button
                key={u.id}
                type="button"
                title={`Print ${a.fileName} as overlapping tiles that each fit`}
                onClick={() => splitIntoTiles(a)}
              >
                Split {a.fileName} into tiles...
              </button>
            ) : null;
          })}
        </div>
      )}
      {overLimitCount > 0 && (
        <p className="chip">
          More than {limit} sheets needed: {overLimitCount} {overLimitCount === 1 ? "copy" : "copies"} left
          out. Reduce copies or build in batches.
        </p>
      )}
      <p className="muted">
        {onPlaten
          ? `The designs are composited at 300 dpi into one image and queued as one ${badge} job on this ${bedWord}, with this workspace's settings (including white).`
          : sheetCount > 1
            ? `Composited at 300 dpi and queued as ${sheetCount} DTF jobs in order, one per sheet; output is auto-mirrored for film at RIP time.`
            : "The sheet is composited at 300 dpi and queued as one DTF job; output is auto-mirrored for film at RIP time."}
        {!onPlaten && (roll ? price.perMetre : price.perSheet) !== null
          ? " Film cost is an estimate from your film price."
          : ""}
      </p>
      <div className="gang-sheet__actions">
        {!profile && <span className="muted">Select a printer profile to build.</span>}
        {overLimitCount > 0 && (
          <span className="muted">Too many copies for {limit} sheets: reduce or build in batches.</span>
        )}
        <button type="button" onClick={close}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!canBuild} onClick={() => void build()}>
          {busy || building ? "Building…" : buildLabel}
        </button>
      </div>
    </footer>
  );
}
