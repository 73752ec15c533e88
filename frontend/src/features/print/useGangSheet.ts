// The gang sheet builder's working state while it is open: the sheet and its designs as entered,
// the layout packed from them, what it costs and wastes, and the build that queues one job per sheet.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ArtworkRecord, GangSheetRequest, PlatenData } from "../../api/records.gen";
import type { FilmPrice, MultiSheetLayout, NestItem, NestOptions, OutputSheet } from "../../model/gangSheet";
import {
  autoLayoutCopies,
  autoLayoutDelayMs,
  compositeDpi,
  defaultFilmSheet,
  defaultSpacingMm,
  filmSheetLimit,
  heightForWidth,
  nativeSizeMm,
  packSheets,
  rollFitsComposite,
  rollOutputSheets,
  rollPackHeightMm,
  sheetFilmCost,
  sheetNames,
  totalFilmCost,
  waste,
  widestRollMm,
} from "../../model/gangSheet";
import { rollProblem, rollUnavailable } from "../../model/media";
import type { PrintMedia } from "../../model/records";
import { useApp } from "../../store/appStore";
import { activePlatenOf } from "../artwork/state";
import { useFilmTools } from "./filmTools";

export const mm0 = (n: number) => Math.round(n).toString();
export const mm1 = (n: number) => n.toFixed(1);
export const percent = (n: number) => `${Math.round(n * 100)} %`;
export const money = (n: number) => n.toFixed(2);
export const numberOr = (text: string, fallback: number) => {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? n : fallback;
};
export const printable = (p: PlatenData) => ({
  widthMm: p.widthMm - p.marginLeftMm - p.marginRightMm,
  heightMm: p.heightMm - p.marginTopMm - p.marginBottomMm,
});

type Sent = { key: string; done: Set<number> };

export function useGangSheet() {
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
  const loadFilmPrice = useApp((s) => s.loadFilmPrice);
  const saveFilmPrice = useApp((s) => s.saveFilmPrice);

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
    void loadFilmPrice(() => !stale).then((loaded) => {
      if (stale || priceTouched.current || !loaded) return;
      setPrice(loaded);
      const shown = roll ? loaded.perMetre : loaded.perSheet;
      setPriceText(shown === null ? "" : String(shown));
    });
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
    void saveFilmPrice(next);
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

  return {
    onPlaten,
    artwork,
    profile,
    platen,
    building,
    mode,
    badge,
    bedWord,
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
    price,
    priceText,
    setWidths,
    widthTexts,
    setWidthTexts,
    copies,
    setCopies,
    layout,
    busy,
    changePrice,
    natives,
    printWidth,
    area,
    sheetWidth,
    sheetHeight,
    marginMm,
    limit,
    totalCopies,
    autoNest,
    outOfDate,
    outputs,
    cannotSplit,
    flat,
    placedCount,
    filmLength,
    wasted,
    totalCost,
    overLimitCount,
    widestRoll,
    rollTooWide,
    rollWidthKnown,
    shownRollIssue,
    nameOf,
    canBuild,
    build,
    close,
    splitIntoTiles,
    sheetCount,
    buildLabel,
    usedRollMm,
  };
}

export type GangSheet = ReturnType<typeof useGangSheet>;
