// The placement snapshot: the picture on screen (the frozen one when it is shown) with the artwork
// and outlines drawn as the overlay draws them, and the caption that says what it is. The camera
// slice asks where to save it and writes it.
import { useState, type MutableRefObject } from "react";
import type { Placement } from "../../model/records";
import type { Unit } from "../../model/units";
import { useApp } from "../../store/appStore";
import type { Frame } from "./calibration";
import { squareToQuad } from "./overlay";
import { describeOffset, mediumDateTime, type PrintOffset } from "./positioning";
import { captionLines, drawSnapshot, snapshotName, type OffsetState } from "./snapshot";
import type { PanelArtwork, PanelOverlay, ViewSettings } from "./useOverlay";
import type { Offset } from "./usePrintOffset";

const loadImage = (url: string): Promise<HTMLImageElement> =>
  new Promise((done, fail) => {
    const img = new Image();
    img.onload = () => done(img);
    img.onerror = () => fail(new Error("the artwork picture could not be loaded"));
    img.src = url;
  });

export type SnapshotScene = {
  live: Frame | null;
  stream: MediaStream | null;
  /** The frozen picture is on screen. */
  frozenShown: boolean;
  frozenRef: MutableRefObject<HTMLImageElement | null>;
  videoRef: MutableRefObject<HTMLVideoElement | null>;
  overlay: PanelOverlay["overlay"];
  placement: Placement | null;
  artwork: PanelArtwork | null;
  view: ViewSettings;
  matching: boolean;
  pending: Offset;
  saved: PrintOffset | null;
  unit: Unit;
};

async function snapshotPng(s: SnapshotScene, live: Frame, at: Date): Promise<Uint8Array> {
  const { overlay, placement, artwork, unit } = s;
  const { showArt, showOutlines, artOpacity } = s.view;
  const frozenShown = s.frozenShown && !!s.frozenRef.current;
  const source: CanvasImageSource | null = frozenShown ? s.frozenRef.current : s.videoRef.current;
  if (!source) throw new Error("there is no camera picture to save");
  const drawnShapes = overlay?.kind === "CALIBRATED" ? overlay.shapes : null;
  const quad =
    drawnShapes && overlay?.artworkCornersPx && placement
      ? squareToQuad(overlay.artworkCornersPx, placement.mirrored)
      : null;
  const artShown = !!drawnShapes && showArt && !!artwork?.url && !!overlay?.artworkCornersPx && !!placement;
  if (artShown && !quad)
    throw new Error("The artwork could not be drawn in perspective, so no snapshot was made.");
  const image = artShown && artwork?.url ? await loadImage(artwork.url) : null;
  const offsetState: OffsetState = s.matching
    ? { kind: "MATCHING", description: describeOffset(s.pending.dxMm, s.pending.dyMm, unit) }
    : s.saved
      ? { kind: "APPLIED", description: describeOffset(s.saved.dxMm, s.saved.dyMm, unit) }
      : { kind: "NONE" };
  const caption = captionLines({
    takenAt: mediumDateTime(at.getTime()),
    calibrated: !!drawnShapes,
    frozen: frozenShown,
    artwork:
      // Named only when something of it is on the picture: its picture or its outline.
      drawnShapes?.artwork && placement && (artShown || showOutlines || overlay?.overhang?.overhangs)
        ? {
            name: artwork?.fileName ?? null,
            widthMm: placement.widthMm,
            heightMm: placement.heightMm,
            rotationDeg: placement.rotationDeg,
            mirrored: placement.mirrored,
          }
        : null,
    overhangNote: overlay?.overhang?.note ?? null,
    offset: offsetState,
    unit,
  });
  const canvas = document.createElement("canvas");
  const failed = drawSnapshot(canvas, {
    widthPx: live.widthPx,
    heightPx: live.heightPx,
    source,
    drawn: drawnShapes
      ? {
          artwork:
            image && quad && artwork
              ? {
                  image,
                  widthPx: artwork.widthPx,
                  heightPx: artwork.heightPx,
                  mapping: quad,
                  opacity: artOpacity,
                }
              : null,
          outlines: showOutlines,
          platen: drawnShapes.platen,
          printable: drawnShapes.printable,
          artworkOutline: drawnShapes.artwork,
          overhangs: !!overlay?.overhang?.overhangs,
        }
      : null,
    caption,
  });
  if (failed) throw new Error(failed);
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, "image/png"));
  if (!blob) throw new Error("the picture could not be encoded as a PNG");
  return new Uint8Array(await blob.arrayBuffer());
}

/** Saving the snapshot of the scene as it is when asked; busy while one is being made. */
export function useSnapshot(scene: SnapshotScene) {
  const save = useApp((s) => s.saveCameraSnapshot);
  const [busy, setBusy] = useState(false);
  const saveSnapshot = async () => {
    const live = scene.live;
    if (!live || !scene.stream) return;
    setBusy(true);
    try {
      const at = new Date(Date.now());
      await save(snapshotName(at, scene.artwork?.fileName ?? null), () => snapshotPng(scene, live, at));
    } finally {
      setBusy(false);
    }
  };
  return { busy, saveSnapshot };
}
