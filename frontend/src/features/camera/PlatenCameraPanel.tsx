// The platen camera panel: the camera list, the live picture, marking the platen's four corners, and
// the outline drawn over the picture — a measurement once calibrated, a labelled drawing before.
// Once calibrated, the artwork is placed, measured and matched to a test print on the picture, and a
// placement snapshot can be saved. Every move goes through the job's own placement. Each section is
// a hook with its own state; this component wires what one section needs of another.
import { useRef, useState, type ReactNode } from "react";
import type { Placement, Platen } from "../../model/records";
import type { Unit } from "../../model/units";
import { useApp } from "../../store/appStore";
import type { Frame, Homography } from "./calibration";
import { CalibrationPanel } from "./CalibrationPanel";
import { CameraBar } from "./CameraBar";
import { CameraStage } from "./CameraStage";
import { pointing } from "./overlay";
import { OffsetControls, PositionControls, RecordsControls, ShowControls } from "./PositioningTools";
import { useCalibration } from "./useCalibration";
import { browserCamera, useCameraDevice } from "./useCameraDevice";
import { useOverlay, useViewSettings, type PanelArtwork, type RescueOverlay } from "./useOverlay";
import { usePlacementGestures } from "./usePlacementGestures";
import { usePrintOffset } from "./usePrintOffset";
import { useSnapshot } from "./useSnapshot";
import { useStills } from "./useStills";
// The panel brings its own styles, wherever it is opened (the Camera workspace, the AI studio).
import "./camera.css";

export type { PanelArtwork, RescueOverlay };

/** What the shirt rescue gets from the panel: the printing platen, the calibration and the live view. */
export type RescueSlot = {
  /** The platen with the print offset in use applied. */
  platen: Platen;
  /** Platen millimetres to live-picture pixels. */
  toImagePx: Homography;
  frame: Frame;
  video: () => HTMLVideoElement | null;
  showOverlay: (overlay: RescueOverlay | null) => void;
};

const stageLabelOf = (marking: boolean, armed: boolean, matching: boolean, tool: string) =>
  marking
    ? "Camera picture: click the next platen corner"
    : !armed
      ? "Camera picture"
      : matching
        ? "Camera picture: drag the artwork onto the printed ink or tap where its centre printed; arrow keys nudge it, Shift for a larger step"
        : tool === "MEASURE"
          ? "Camera picture: tap two points to measure between them"
          : tool === "COLLAR"
            ? "Camera picture: tap the centre of the collar"
            : "Camera picture: drag the artwork or tap where its centre should go; arrow keys nudge it, Shift for a larger step";

/** The platen camera panel; `rescue` is the slot the AI studio fills. */
export function PlatenCameraPanel({
  platen,
  placement,
  artwork,
  place,
  unit,
  printerProfileId,
  rescue,
}: {
  platen: Platen | null;
  placement: Placement | null;
  artwork: PanelArtwork | null;
  /** Sets the job's placement exactly as given. */
  place: (p: Placement) => void;
  unit: Unit;
  printerProfileId: string | null;
  rescue?: (slot: RescueSlot) => ReactNode;
}) {
  const [browser] = useState(browserCamera);
  const rememberCamera = useApp((s) => s.rememberCamera);
  const stageRef = useRef<HTMLDivElement | null>(null);
  const viewportRef = useRef<HTMLDivElement | null>(null);
  const frozenRef = useRef<HTMLImageElement | null>(null);

  const device = useCameraDevice({
    browser,
    remember: (id) => void rememberCamera(id),
    // Everything tied to the stream goes with it: the calibration in use, the marking, the stills.
    // Both run from handlers and effects only, after the sections below have been made this render.
    onRelease: () => {
      cal.release();
      stills.release();
      gestures.release();
    },
    onGone: () => cal.gone(),
  });
  const { stream, live, chosen } = device;
  const cal = useCalibration({ chosen, live, stream, platen, videoRef: device.videoRef });
  const view = useViewSettings();
  const offset = usePrintOffset({
    platen,
    printerProfileId,
    onMatchStart: () => {
      view.setShowArt(true);
      gestures.clearMeasure();
    },
  });
  const { printing, matching } = offset;
  const calibration = cal.calibration;
  const canPosition = !!calibration && !!placement && !!artwork && !!printing;
  const point = pointing(
    !!stream && !!platen && !!placement && !!artwork && !!cal.inUse,
    cal.marking,
    live,
    cal.inUse?.frame ?? null,
  );
  const armed = point.armed && canPosition;
  const gestures = usePlacementGestures({
    calibration,
    placement,
    printing,
    live,
    unit,
    place,
    marking: cal.marking,
    armed,
    matching,
    pending: offset.pending,
    setPending: offset.setPending,
    stageRef,
  });
  const stills = useStills({ stream, streamRef: device.streamRef, chosen, live, videoRef: device.videoRef });
  const overlay = useOverlay({
    printing,
    platen,
    placement,
    artwork,
    live,
    inUse: cal.inUse,
    calibration,
    view,
    stageRef,
    viewportRef,
  });
  const snapshot = useSnapshot({
    live,
    stream,
    frozenShown: !!stills.frozenShown,
    frozenRef,
    videoRef: device.videoRef,
    overlay: overlay.overlay,
    placement,
    artwork,
    view,
    matching,
    pending: offset.pending,
    saved: offset.saved,
    unit,
  });

  const showStage = device.state.kind === "LIVE" && !!stream;
  const inUse = cal.inUse;
  return (
    <section className="platen-camera" aria-label="Platen camera panel">
      <CameraBar
        device={device}
        calibratedFits={cal.calibratedFits}
        artworkReady={!!placement && !!artwork}
        offsetMeasured={!!offset.saved}
        calError={cal.calError}
        moveNote={gestures.moveNote}
      />
      <CameraStage
        device={device}
        calNote={cal.calNote}
        platen={platen}
        artwork={artwork}
        marking={cal.marking}
        picks={cal.picks}
        onPictureClick={cal.onPictureClick}
        armed={armed}
        label={stageLabelOf(cal.marking, armed, matching, gestures.tool)}
        pointReason={point.reason}
        overlay={overlay}
        view={view}
        stills={stills}
        gestures={gestures}
        stageRef={stageRef}
        viewportRef={viewportRef}
        frozenRef={frozenRef}
      />
      {showStage && <CalibrationPanel calibration={cal} canStart={!!platen && !!live} hasPlaten={!!platen} />}
      {stream && (
        <section className="platen-camera__tools" aria-label="Artwork positioning">
          <ShowControls view={view} stills={stills} />
          <PositionControls
            calibration={calibration}
            placement={placement}
            artwork={artwork}
            printing={printing}
            matching={matching}
            canPosition={canPosition}
            unit={unit}
            gestures={gestures}
          />
          <RecordsControls
            stills={stills}
            canSave={!snapshot.busy && !!live}
            onSave={() => void snapshot.saveSnapshot()}
          />
          <OffsetControls offset={offset} canPosition={canPosition} unit={unit} />
        </section>
      )}
      {stream && cal.calibratedFits && printing && inUse && live && rescue
        ? rescue({
            platen: printing,
            toImagePx: inUse.calibration.toImagePx,
            frame: live,
            video: () => device.videoRef.current,
            showOverlay: overlay.showRescueOverlay,
          })
        : null}
      {stream && !cal.calibratedFits && platen && (
        <p>Rescue this shirt (AI) appears here once the platen corners are marked for this camera.</p>
      )}
      {stream && !platen && (
        <p>
          No platen is selected, so the overlay has nothing to draw. Choose one in Job setup above — an
          overlay is a claim about where ink lands, and it needs a platen to be a claim about.
        </p>
      )}
    </section>
  );
}
