// The panel's stills: a frozen picture to line the artwork up on, and a reference picture of the
// last garment, shown as a ghost or in turns with the live picture (blink compare).
import { useEffect, useState, type MutableRefObject } from "react";
import { errorText } from "../../model/errorText";
import type { Frame } from "./calibration";
import type { Chosen } from "./useCameraDevice";

export type Still = { url: string; deviceId: string; widthPx: number; heightPx: number; stream: MediaStream };

/** The current picture drawn at the live size into a PNG. */
export async function takeStill(v: HTMLVideoElement | null, live: Frame | null): Promise<Blob> {
  if (!v || !live) throw new Error("there is no camera picture yet");
  const c = document.createElement("canvas");
  c.width = live.widthPx;
  c.height = live.heightPx;
  const ctx = c.getContext("2d");
  if (!ctx) throw new Error("This build cannot draw to a canvas, so no still was taken.");
  ctx.drawImage(v, 0, 0, live.widthPx, live.heightPx);
  const blob = await new Promise<Blob | null>((done) => c.toBlob(done, "image/png"));
  if (!blob) throw new Error("the picture could not be encoded");
  return blob;
}

export type Stills = ReturnType<typeof useStills>;

export function useStills({
  stream,
  streamRef,
  chosen,
  live,
  videoRef,
}: {
  stream: MediaStream | null;
  /** The stream open now, read after a still was taken. */
  streamRef: MutableRefObject<MediaStream | null>;
  chosen: Chosen | null;
  live: Frame | null;
  videoRef: MutableRefObject<HTMLVideoElement | null>;
}) {
  const [frozen, setFrozen] = useState<Still | null>(null);
  const [reference, setReference] = useState<Still | null>(null);
  const [ghost, setGhost] = useState(true);
  const [ghostOpacity, setGhostOpacity] = useState(0.45);
  const [blink, setBlink] = useState(false);
  const [blinkShown, setBlinkShown] = useState(true);
  const [stillError, setStillError] = useState<string | null>(null);

  // Picture addresses are released when replaced and when the panel goes away.
  useEffect(() => (frozen ? () => URL.revokeObjectURL(frozen.url) : undefined), [frozen]);
  useEffect(() => (reference ? () => URL.revokeObjectURL(reference.url) : undefined), [reference]);

  const referenceFits =
    !!reference &&
    !!chosen &&
    !!live &&
    reference.deviceId === chosen.deviceId &&
    reference.widthPx === live.widthPx &&
    reference.heightPx === live.heightPx;

  // Blink compare: the reference at full strength and hidden in turns.
  useEffect(() => {
    setBlinkShown(true);
    if (!blink || !referenceFits) return;
    const timer = window.setInterval(() => setBlinkShown((b) => !b), 700);
    return () => window.clearInterval(timer);
  }, [blink, referenceFits]);

  const freeze = async () => {
    if (frozen) {
      setFrozen(null);
      return;
    }
    setStillError(null);
    const s = stream;
    try {
      const blob = await takeStill(videoRef.current, live);
      // A still from a stream that has since been replaced belongs to nothing on screen.
      if (streamRef.current !== s || !s || !live || !chosen) return;
      setFrozen({ url: URL.createObjectURL(blob), deviceId: chosen.deviceId, ...live, stream: s });
    } catch (e) {
      setStillError(`The picture could not be frozen: ${errorText(e)}`);
    }
  };

  const takeReference = async () => {
    setStillError(null);
    const s = stream;
    try {
      const blob = await takeStill(videoRef.current, live);
      if (streamRef.current !== s || !s || !live || !chosen) return;
      setReference({ url: URL.createObjectURL(blob), deviceId: chosen.deviceId, ...live, stream: s });
      setBlink(false);
    } catch (e) {
      setStillError(`The reference picture could not be taken: ${errorText(e)}`);
    }
  };

  return {
    frozen,
    /** The frozen picture, when it belongs to the stream on screen. */
    frozenShown: frozen && frozen.stream === stream ? frozen : null,
    reference,
    referenceFits,
    ghost,
    setGhost,
    ghostOpacity,
    setGhostOpacity,
    blink,
    toggleBlink: () => setBlink((b) => !b),
    blinkShown,
    stillError,
    freeze,
    takeReference,
    discardReference: () => {
      setReference(null);
      setBlink(false);
    },
    /** The stream was stopped: a frozen picture of it goes. */
    release: () => setFrozen(null),
  };
}
