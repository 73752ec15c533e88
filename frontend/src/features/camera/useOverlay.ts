// What is drawn over the live picture: the display choices of the Show controls, the outline (a
// measurement once calibrated, a labelled drawing before), the grid on the platen, the artwork's and
// the shirt rescue's pictures in perspective, and the zoomed view's scroll.
import { useEffect, useMemo, useRef, useState, type MutableRefObject } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import type { Placement, Platen } from "../../model/records";
import { mapPoint, toImage, type Calibration, type Frame, type PicturePoint } from "./calibration";
import type { InUse } from "./calibrationRecord";
import { buildOverlay, overlayStatus, perspectiveMatrix } from "./overlay";
import { gridLines, gridSpacingMm, type GridChoice } from "./positioning";

export type PanelArtwork = Pick<ArtworkRecord, "widthPx" | "heightPx" | "fileName"> & { url: string | null };

/** A picture the shirt rescue lays over the whole printable area of the live view. */
export type RescueOverlay = { url: string; widthPx: number; heightPx: number; opacity: number };

const clampView = (x: number) => Math.min(2.5, Math.max(0.5, x));

export type ViewSettings = ReturnType<typeof useViewSettings>;

/** The Show controls: they change only what is seen, never what is measured or saved. */
export function useViewSettings() {
  const [showArt, setShowArt] = useState(true);
  const [artOpacity, setArtOpacity] = useState(0.75);
  const [showOutlines, setShowOutlines] = useState(true);
  const [grid, setGrid] = useState<GridChoice>("Off");
  const [zoom, setZoom] = useState(1);
  const [brightness, setBrightnessTo] = useState(1);
  const [contrast, setContrastTo] = useState(1);
  return {
    showArt,
    setShowArt,
    artOpacity,
    setArtOpacity,
    showOutlines,
    setShowOutlines,
    grid,
    setGrid,
    zoom,
    setZoom,
    brightness,
    setBrightness: (x: number) => setBrightnessTo(clampView(x)),
    contrast,
    setContrast: (x: number) => setContrastTo(clampView(x)),
    resetLook: () => {
      setBrightnessTo(1);
      setContrastTo(1);
    },
    viewFilter:
      brightness !== 1 || contrast !== 1 ? `brightness(${brightness}) contrast(${contrast})` : undefined,
  };
}

export type PanelOverlay = ReturnType<typeof useOverlay>;

export function useOverlay({
  printing,
  platen,
  placement,
  artwork,
  live,
  inUse,
  calibration,
  view,
  stageRef,
  viewportRef,
}: {
  /** The platen with the print offset in use applied. */
  printing: Platen | null;
  platen: Platen | null;
  placement: Placement | null;
  artwork: PanelArtwork | null;
  live: Frame | null;
  inUse: InUse | null;
  /** The calibration in use, when it fits the live picture. */
  calibration: Calibration | null;
  view: ViewSettings;
  stageRef: MutableRefObject<HTMLDivElement | null>;
  viewportRef: MutableRefObject<HTMLDivElement | null>;
}) {
  const [rescueOverlay, setRescueOverlay] = useState<RescueOverlay | null>(null);
  const [stageWidth, setStageWidth] = useState(0);

  // The artwork picture is warped in picture pixels, then scaled to the stage's shown width.
  useEffect(() => {
    const el = stageRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setStageWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [stageRef]);

  const overlay = useMemo(() => {
    if (!printing || !live) return null;
    const project = inUse
      ? (p: { xMm: number; yMm: number }) => {
          const m = mapPoint(inUse.calibration.toImagePx, p.xMm, p.yMm);
          return m && { xPx: m.x, yPx: m.y };
        }
      : null;
    return buildOverlay(printing, placement, live, project, inUse ? inUse.frame : null);
  }, [printing, placement, live, inUse]);

  const shapes = overlay?.kind === "CALIBRATED" ? overlay.shapes : overlay?.decorativeShapes;
  const artMatrix =
    overlay?.kind === "CALIBRATED" && overlay.artworkCornersPx && artwork?.url && live && placement
      ? perspectiveMatrix(artwork.widthPx, artwork.heightPx, overlay.artworkCornersPx, placement.mirrored)
      : null;
  const printableCornersPx = useMemo(() => {
    if (!rescueOverlay || !printing || !inUse || overlay?.kind !== "CALIBRATED") return null;
    const l = printing.marginLeftMm;
    const t = printing.marginTopMm;
    const r = printing.widthMm - printing.marginRightMm;
    const b = printing.heightMm - printing.marginBottomMm;
    const pts = [
      [l, t],
      [r, t],
      [r, b],
      [l, b],
    ].map(([x, y]) => mapPoint(inUse.calibration.toImagePx, x!, y!));
    return pts.every((q) => q) ? pts.map((q) => ({ xPx: q!.x, yPx: q!.y })) : null;
  }, [rescueOverlay, printing, inUse, overlay]);
  const rescueMatrix =
    rescueOverlay && printableCornersPx
      ? perspectiveMatrix(rescueOverlay.widthPx, rescueOverlay.heightPx, printableCornersPx, false)
      : null;

  // The grid lies on the platen itself and is drawn through the calibration.
  const spacing = gridSpacingMm[view.grid];
  const gridPx = useMemo(() => {
    if (!calibration || !platen || spacing === null) return [];
    const out: { centre: boolean; at: { x1: number; y1: number; x2: number; y2: number } }[] = [];
    for (const l of gridLines(platen, spacing)) {
      const a = toImage(calibration, l.from);
      const b = toImage(calibration, l.to);
      if (!a || !b || !live) continue;
      out.push({
        centre: l.centre,
        at: {
          x1: (a.xPx / live.widthPx) * 100,
          y1: (a.yPx / live.heightPx) * 100,
          x2: (b.xPx / live.widthPx) * 100,
          y2: (b.yPx / live.heightPx) * 100,
        },
      });
    }
    return out;
  }, [calibration, platen, spacing, live]);

  const u = (p: PicturePoint) => (live ? (p.xPx / live.widthPx) * 100 : 0);
  const v = (p: PicturePoint) => (live ? (p.yPx / live.heightPx) * 100 : 0);

  // A raised zoom scrolls the artwork's centre, or the picture's, into the middle of the view.
  const artCentre = overlay?.artworkCornersPx
    ? {
        xPx: overlay.artworkCornersPx.reduce((t, p) => t + p.xPx, 0) / 4,
        yPx: overlay.artworkCornersPx.reduce((t, p) => t + p.yPx, 0) / 4,
      }
    : null;
  const zoomCentreRef = useRef<{ u: number; v: number }>({ u: 0.5, v: 0.5 });
  zoomCentreRef.current =
    artCentre && live ? { u: u(artCentre) / 100, v: v(artCentre) / 100 } : { u: 0.5, v: 0.5 };
  const zoom = view.zoom;
  useEffect(() => {
    const vp = viewportRef.current;
    const st = stageRef.current;
    if (!vp || !st || zoom === 1) return;
    const c = zoomCentreRef.current;
    vp.scrollLeft = c.u * st.clientWidth - vp.clientWidth / 2;
    vp.scrollTop = c.v * st.clientHeight - vp.clientHeight / 2;
  }, [zoom, viewportRef, stageRef]);

  return {
    overlay,
    status: overlayStatus(overlay),
    shapes,
    artMatrix,
    rescueOverlay,
    rescueMatrix,
    showRescueOverlay: setRescueOverlay,
    outsideFrame: overlay?.kind === "CALIBRATED" && shapes && !shapes.platen.fullyInsideFrame,
    gridPx,
    stageWidth,
    /** A picture point as a percentage of the picture's width and height. */
    u,
    v,
  };
}
