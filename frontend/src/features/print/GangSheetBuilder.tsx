// The gang sheet builder: copies of library designs packed onto film sheets (or a roll cut into
// sheets) in the film form, or onto the chosen platen's printable area in the on-platen form; the
// sheets shown with their waste and film cost, and queued one job per sheet through the back end.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ArtworkRecord, GangSheetRequest, PlatenData } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { errorText } from "../../model/errorText";
import type { FilmPrice, MultiSheetLayout, NestItem, NestOptions, OutputSheet } from "../../model/gangSheet";
import {
  autoLayoutCopies,
  autoLayoutDelayMs,
  clampCopies,
  compositeDpi,
  defaultFilmSheet,
  defaultSpacingMm,
  filmPriceKey,
  filmPriceText,
  filmSheetLimit,
  heightForWidth,
  nativeSizeMm,
  packSheets,
  previewScale,
  readFilmPrice,
  rollFitsComposite,
  rollOutputSheets,
  rollPackHeightMm,
  sheetFilmCost,
  sheetNames,
  totalFilmCost,
  veryLongRollMm,
  waste,
  widestRollMm,
} from "../../model/gangSheet";
import { rollProblem, rollUnavailable } from "../../model/media";
import type { PrintMedia } from "../../model/records";
import { call } from "../../api/commands";
import { assetUrl } from "../../store/platform";
import { useApp } from "../../store/appStore";
import { activePlatenOf } from "../artwork/state";
import { ArtworkThumb } from "./ArtworkThumb";
import { useFilmTools } from "./filmTools";
import "./gangSheet.css";

const mm0 = (n: number) => Math.round(n).toString();
const mm1 = (n: number) => n.toFixed(1);
const percent = (n: number) => `${Math.round(n * 100)} %`;
const money = (n: number) => n.toFixed(2);
const numberOr = (text: string, fallback: number) => {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? n : fallback;
};
const printable = (p: PlatenData) => ({
  widthMm: p.widthMm - p.marginLeftMm - p.marginRightMm,
  heightMm: p.heightMm - p.marginTopMm - p.marginBottomMm,
});

export function GangSheetBuilder() {
  const open = useFilmTools((s) => s.open);
  return open ? <Builder /> : null;
}

type Sent = { key: string; done: Set<number> };

function Builder() {
  const onPlaten = useFilmTools((s) => s.onPlaten);
  const setOpen = useFilmTools((s) => s.setOpen);
  const setTile = useFilmTools((s) => s.setTile);
  const artwork = useApp((s) => s.artwork);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const platen = useApp((s) => activePlatenOf(s));
  const jobSettings = useApp((s) => s.jobSettings);
  const building = useApp((s) => s.buildingGangSheet);
  const pushNotice = useApp((s) => s.pushNotice);
  const buildSheet = useApp((s) => s.buildGangSheetFromLayout);

  const mode = jobSettings.mode;
  const badge = onPlaten ? (mode === "UV_FLATBED" ? "UV" : mode) : "DTF";
  const bedWord = mode === "UV_FLATBED" ? "bed" : "platen";
  const roll: PrintMedia | null =
    !onPlaten && jobSettings.media?.kind === "ROLL_FILM" ? jobSettings.media : null;
  const bed = profile ? { bedWidthMm: profile.bedWidthMm, bedHeightMm: profile.bedHeightMm } : null;
  const fallbackName = onPlaten ? "Combined designs" : "Gang sheet";
  const rollWidth =
    roll && typeof roll.rollWidthMm === "number" && roll.rollWidthMm > 0 ? roll.rollWidthMm : null;
  const rollLength =
    roll && typeof roll.rollLengthMm === "number" && roll.rollLengthMm > 0 ? roll.rollLengthMm : null;

  const [name, setName] = useState(fallbackName);
  const [widthText, setWidthText] = useState(() => String(defaultFilmSheet(bed).widthMm));
  const [heightText, setHeightText] = useState(() => String(defaultFilmSheet(bed).heightMm));
  const [spacingText, setSpacingText] = useState(String(defaultSpacingMm));
  const [marginText, setMarginText] = useState("0");
  const [allowRotate, setAllowRotate] = useState(true);
  const [price, setPrice] = useState<FilmPrice>({ perMetre: null, perSheet: null });
  const [priceText, setPriceText] = useState("");
  const priceTouched = useRef(false);
  const [widths, setWidths] = useState<Record<string, number>>({});
  // The print widths as typed, so a field can be cleared and typed again; the layout keeps the
  // last width above zero.
  const [widthTexts, setWidthTexts] = useState<Record<string, string>>({});
  const [copies, setCopies] = useState<Record<string, number>>({});
  const [layout, setLayout] = useState<MultiSheetLayout | null>(null);
  const [layoutKey, setLayoutKey] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // Taken before the first request of a build, so a second press never starts a second one.
  const busyNow = useRef(false);
  // The output sheets of the current layout already queued; any change of the layout forgets them.
  const sent = useRef<Sent>({ key: "", done: new Set() });
  // Closing the builder (Cancel, ×) while a series is being built stops it before the next sheet:
  // what the user cancelled is not queued behind a closed dialog.
  const closed = useRef(false);
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
    };
  }, []);

  useEffect(() => {
    let stale = false;
    call("get_setting", { key: filmPriceKey }).then(
      (stored) => {
        if (stale || priceTouched.current) return;
        const loaded = readFilmPrice(stored);
        setPrice(loaded);
        const shown = roll ? loaded.perMetre : loaded.perSheet;
        setPriceText(shown === null ? "" : String(shown));
      },
      (error: unknown) => {
        if (!stale) pushNotice("error", `Saved film price could not be loaded: ${errorText(error)}`);
      },
    );
    return () => {
      stale = true;
    };
    // Loaded once, when the builder opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const changePrice = (which: keyof FilmPrice, text: string) => {
    priceTouched.current = true;
    setPriceText(text);
    const n = Number(text);
    const next = { ...price, [which]: text.trim() === "" || !Number.isFinite(n) || n < 0 ? null : n };
    setPrice(next);
    call("set_setting", { key: filmPriceKey, value: filmPriceText(next) }).catch((error: unknown) =>
      pushNotice("error", `Film price was not saved: ${errorText(error)}`),
    );
  };

  const natives = useMemo(() => new Map(artwork.map((a) => [a.id, nativeSizeMm(a)])), [artwork]);
  const printWidth = (a: ArtworkRecord) => widths[a.id] ?? natives.get(a.id)!.widthMm;

  const enteredWidth = Math.max(1, numberOr(widthText, 0));
  const enteredHeight = Math.max(1, numberOr(heightText, 0));
  const area = onPlaten && platen ? printable(platen) : null;
  const sheetWidth = onPlaten ? (area?.widthMm ?? 0) : (rollWidth ?? enteredWidth);
  const sheetHeight = onPlaten ? (area?.heightMm ?? 0) : roll ? rollPackHeightMm(roll) : enteredHeight;
  const marginMm = onPlaten ? 0 : Math.max(0, numberOr(marginText, 0));
  const options: NestOptions = {
    sheetWidthMm: sheetWidth,
    sheetHeightMm: sheetHeight,
    spacingMm: Math.max(0, numberOr(spacingText, 0)),
    allowRotate,
    marginMm,
  };
  const items: NestItem[] = artwork.map((a) => {
    const w = printWidth(a);
    return {
      id: a.id,
      widthMm: w,
      heightMm: heightForWidth(natives.get(a.id)!, w),
      copies: copies[a.id] ?? 0,
    };
  });
  const limit = onPlaten ? 1 : filmSheetLimit;
  const totalCopies = items.reduce((n, i) => n + i.copies, 0);
  // What the layout is made of: a design without copies (a sheet just added to the library) is not.
  const inputsKey = JSON.stringify({ items: items.filter((i) => i.copies > 0), options, limit, roll });
  const pack = () => packSheets(items, options, limit);

  useEffect(() => {
    if (totalCopies > autoLayoutCopies) return;
    const timer = setTimeout(() => {
      setLayout(packSheets(JSON.parse(inputsKey).items as NestItem[], options, limit));
      setLayoutKey(inputsKey);
    }, autoLayoutDelayMs);
    return () => clearTimeout(timer);
    // The key stands for every input of the layout.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inputsKey]);
  const autoNest = () => {
    setLayout(pack());
    setLayoutKey(inputsKey);
  };
  const outOfDate = totalCopies > autoLayoutCopies && layoutKey !== inputsKey;

  const outputsOf = (l: MultiSheetLayout): (OutputSheet[] | null)[] =>
    l.sheets.map((sheet) =>
      roll
        ? rollOutputSheets(sheet, roll, marginMm, compositeDpi)
        : [{ startMm: 0, heightMm: sheetHeight, placed: sheet.placed }],
    );
  const outputs = layout ? outputsOf(layout) : [];
  const cannotSplit = outputs.some((o) => o === null);
  const flat = outputs.flatMap((o) => o ?? []);
  const placedCount = layout ? layout.sheets.reduce((n, s) => n + s.placed.length, 0) : 0;
  const placedArea = layout
    ? layout.sheets.reduce((n, s) => n + s.placed.reduce((m, p) => m + p.widthMm * p.heightMm, 0), 0)
    : 0;
  const filmLength = flat.reduce((n, o) => n + o.heightMm, 0);
  const wasted = waste(placedArea, sheetWidth, filmLength);
  const costs = flat.map((o) => sheetFilmCost(price, roll !== null, o.heightMm));
  const totalCost = totalFilmCost(costs);
  const overLimitCount = layout ? layout.overLimit.reduce((n, o) => n + o.count, 0) : 0;
  const widestRoll = widestRollMm(compositeDpi);
  const rollTooWide = roll !== null && !rollFitsComposite(sheetWidth);
  const rollWidthKnown = rollWidth !== null;
  // A roll this printer's profile cannot take is not offered, whatever its width, and says why.
  const rollRefused = roll ? rollUnavailable(profile) : null;
  const rollIssue =
    roll && profile
      ? (rollRefused ?? rollProblem(roll, profile.bedWidthMm, null, profile.bedHeightMm))
      : null;
  const shownRollIssue =
    rollIssue && (rollRefused !== null || rollWidthKnown || (profile?.bedHeightMm ?? 0) > 0)
      ? rollIssue
      : null;
  const nameOf = (id: string) => artwork.find((a) => a.id === id)?.fileName ?? id;

  const canBuild =
    !busy &&
    !building &&
    placedCount > 0 &&
    overLimitCount === 0 &&
    profile !== null &&
    !(onPlaten && !platen) &&
    !(roll && (rollIssue !== null || rollTooWide || cannotSplit));

  async function build() {
    if (busyNow.current) return;
    busyNow.current = true;
    setBusy(true);
    try {
      const fresh = pack();
      setLayout(fresh);
      setLayoutKey(inputsKey);
      if (fresh.sheets.length === 0 || !profile) return;
      if (fresh.overLimit.length > 0) {
        pushNotice("error", `More than ${limit} sheets needed. Reduce copies or build in batches.`);
        return;
      }
      const split = outputsOf(fresh);
      if (split.some((o) => o === null)) {
        pushNotice(
          "error",
          `A row of this layout is longer than one sheet can be (${widestRoll} mm at ${compositeDpi} dpi) — make that design smaller.`,
        );
        return;
      }
      const sheets = split.flatMap((o) => o!);
      const names = sheetNames(name, fallbackName, sheets.length);
      if (sent.current.key !== inputsKey) sent.current = { key: inputsKey, done: new Set() };
      const done = sent.current.done;
      for (let i = 0; i < sheets.length; i++) {
        if (closed.current) return;
        if (done.has(i)) continue;
        const sheet = sheets[i]!;
        const req: GangSheetRequest = {
          name: names[i]!,
          sheetWidthMm: sheetWidth,
          sheetHeightMm: sheet.heightMm,
          dpi: compositeDpi,
          items: sheet.placed.map((p) => ({
            artworkId: p.id,
            xMm: p.xMm,
            yMm: p.yMm,
            widthMm: p.widthMm,
            heightMm: p.heightMm,
            rotationDeg: p.rotated ? 90 : 0,
          })),
          printerProfileId: profile.id,
          quality: "PRODUCTION",
          target: onPlaten && platen ? { platenId: platen.id, settings: jobSettings } : null,
          media: roll,
        };
        const note =
          sheets.length > 1
            ? `${done.size} of ${sheets.length} sheets are already queued; building again sends only the others.`
            : undefined;
        const outcome = await buildSheet(req, note);
        if (outcome.kind !== "done") return;
        done.add(i);
      }
      sent.current = { key: "", done: new Set() };
      // A builder opened again after a Cancel is the user's new one: this series leaves it open.
      if (!closed.current) setOpen(false);
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  }

  const close = () => setOpen(false);
  const splitIntoTiles = (a: ArtworkRecord) => {
    const w = printWidth(a);
    setOpen(false);
    setTile({
      artworkId: a.id,
      widthMm: w,
      heightMm: heightForWidth(natives.get(a.id)!, w),
      rotationDeg: 0,
      mirrored: false,
      onPlaten,
    });
  };

  const sheetCount = flat.length;
  const jobWord = onPlaten || sheetCount <= 1 ? "job" : `${sheetCount} jobs`;
  const buildLabel = `Build and queue ${onPlaten ? badge : "DTF"} ${jobWord}`;
  const usedRollMm = layout?.sheets[0]?.usedHeightMm ?? 0;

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
                  At {compositeDpi} dpi one sheet can be at most {widestRoll} mm wide, so a {mm0(sheetWidth)}{" "}
                  mm roll cannot be built here.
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
                Vendor-claimed printable width on the ZUZUR A3 bed platens is 257 mm (unverified) — set the
                sheet to match the film you actually load.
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
    </Modal>
  );
}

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
