// The gang sheet builder: copies of library designs packed onto film sheets (or a roll cut into
// sheets) in the film form, or onto the chosen platen's printable area in the on-platen form; the
// sheets shown with their waste and film cost, and queued one job per sheet through the back end.
import type { ArtworkRecord } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { previewScale, sheetFilmCost, totalFilmCost } from "../../model/gangSheet";
import { assetUrl } from "../../store/platform";
import { useFilmTools } from "./filmTools";
import { SheetFooter, SheetInputs } from "./GangSheetParts";
import { useGangSheet } from "./useGangSheet";
import "./gangSheet.css";

export function GangSheetBuilder() {
  const open = useFilmTools((s) => s.open);
  return open ? <Builder /> : null;
}

function Builder() {
  const g = useGangSheet();
  const {
    onPlaten,
    artwork,
    badge,
    roll,
    price,
    layout,
    busy,
    sheetWidth,
    sheetHeight,
    marginMm,
    totalCopies,
    outputs,
    close,
  } = g;
  return (
    <Modal
      label={onPlaten ? "Combine designs" : "Gang Sheet Builder"}
      onClose={close}
      className="gang-sheet"
      busy={busy}
    >
      <header className="gang-sheet__header modal__head">
        <h2>{onPlaten ? "Combine designs" : "Gang Sheet Builder"}</h2>
        <span className="badge">{badge}</span>
        <button type="button" aria-label="Close gang sheet builder" onClick={close}>
          ×
        </button>
      </header>
      <div className="gang-sheet__body">
        <SheetInputs g={g} />
        <section className="gang-sheet__previews" aria-label="Sheets">
          {!(sheetWidth > 0 && sheetHeight > 0) ? (
            <p>Enter a sheet width and height above zero.</p>
          ) : totalCopies === 0 ? (
            <p>Set copies above zero on the left to place designs on the sheet.</p>
          ) : (
            (layout && layout.sheets.length > 0 ? layout.sheets : [null]).map((sheet, i, all) => (
              <SheetPreview
                key={i}
                index={i}
                count={all.length}
                widthMm={sheetWidth}
                heightMm={roll ? Math.max(sheet?.usedHeightMm ?? 0, 50) : sheetHeight}
                marginMm={marginMm}
                usedHeightMm={sheet?.usedHeightMm ?? 0}
                cuts={(outputs[i] ?? []).slice(1).map((o) => o.startMm)}
                placed={sheet?.placed ?? []}
                artwork={artwork}
                cost={
                  all.length > 1
                    ? totalFilmCost(
                        (outputs[i] ?? []).map((o) => sheetFilmCost(price, roll !== null, o.heightMm)),
                      )
                    : null
                }
              />
            ))
          )}
        </section>
      </div>
      <SheetFooter g={g} />
    </Modal>
  );
}

type SheetPreviewProps = {
  index: number;
  count: number;
  widthMm: number;
  heightMm: number;
  marginMm: number;
  usedHeightMm: number;
  cuts: number[];
  placed: { id: string; xMm: number; yMm: number; widthMm: number; heightMm: number; rotated: boolean }[];
  artwork: ArtworkRecord[];
  cost: number | null;
};

function SheetPreview({
  index,
  count,
  widthMm,
  heightMm,
  marginMm,
  usedHeightMm,
  cuts,
  placed,
  artwork,
  cost,
}: SheetPreviewProps) {
  const k = previewScale;
  const thumbs = new Map(artwork.map((a) => [a.id, a.thumbPath ?? null]));
  return (
    <figure className="gang-sheet__sheet">
      <svg
        width={widthMm * k}
        height={heightMm * k}
        viewBox={`0 0 ${widthMm} ${heightMm}`}
        role="img"
        aria-label={`Sheet ${index + 1} layout`}
      >
        <rect x={0} y={0} width={widthMm} height={heightMm} className="sheet-outline" />
        {marginMm > 0 && (
          <rect
            x={marginMm}
            y={marginMm}
            width={Math.max(0, widthMm - 2 * marginMm)}
            height={Math.max(0, heightMm - 2 * marginMm)}
            className="sheet-margin"
          />
        )}
        {usedHeightMm > 0 && usedHeightMm < heightMm && (
          <line x1={0} x2={widthMm} y1={usedHeightMm} y2={usedHeightMm} className="sheet-used" />
        )}
        {cuts.map((y) => (
          <line key={y} x1={0} x2={widthMm} y1={y} y2={y} className="sheet-cut" />
        ))}
        {placed.map((p, i) => {
          const thumb = thumbs.get(p.id);
          const cx = p.xMm + p.widthMm / 2;
          const cy = p.yMm + p.heightMm / 2;
          return (
            <g key={i} data-copy={p.id}>
              {thumb ? (
                <image
                  href={assetUrl(thumb)}
                  preserveAspectRatio="none"
                  x={p.rotated ? cx - p.heightMm / 2 : p.xMm}
                  y={p.rotated ? cy - p.widthMm / 2 : p.yMm}
                  width={p.rotated ? p.heightMm : p.widthMm}
                  height={p.rotated ? p.widthMm : p.heightMm}
                  transform={p.rotated ? `rotate(90 ${cx} ${cy})` : undefined}
                />
              ) : null}
              <rect x={p.xMm} y={p.yMm} width={p.widthMm} height={p.heightMm} className="copy-outline" />
            </g>
          );
        })}
      </svg>
      <figcaption>
        Sheet {index + 1} of {count}
        {count > 1 && cost !== null ? ` · est. film cost ${cost.toFixed(2)}` : ""}
      </figcaption>
    </figure>
  );
}
