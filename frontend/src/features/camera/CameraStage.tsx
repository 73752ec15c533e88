// The live picture and what is drawn over it: the stills, the artwork and the shirt rescue's picture
// in perspective, the outlines, the grid, the measuring and collar markers and the corner picks; with
// the camera's state above it and the overlay's notes beneath.
import type { MutableRefObject } from "react";
import type { Platen } from "../../model/records";
import type { PicturePoint } from "./calibration";
import { stateMessage, type Shape } from "./overlay";
import type { CameraDevice } from "./useCameraDevice";
import type { PanelArtwork, PanelOverlay, ViewSettings } from "./useOverlay";
import type { PlacementGestures } from "./usePlacementGestures";
import type { Stills } from "./useStills";

const decorativeHead = "Decorative outline: this does not show where the ink will land.";
const poly = (s: Shape) => s.points.map((p) => `${p.u * 100},${p.v * 100}`).join(" ");

export function CameraStage({
  device,
  calNote,
  platen,
  artwork,
  marking,
  picks,
  onPictureClick,
  armed,
  label,
  pointReason,
  overlay,
  view,
  stills,
  gestures,
  stageRef,
  viewportRef,
  frozenRef,
}: {
  device: CameraDevice;
  /** What the stored calibration's lookup said. */
  calNote: string | null;
  platen: Platen | null;
  artwork: PanelArtwork | null;
  marking: boolean;
  picks: PicturePoint[];
  onPictureClick: (e: React.MouseEvent<HTMLDivElement>) => void;
  /** The picture takes placement gestures. */
  armed: boolean;
  label: string;
  /** Why pointing at the picture does not move the artwork, when it does not. */
  pointReason: string | null;
  overlay: PanelOverlay;
  view: ViewSettings;
  stills: Stills;
  gestures: PlacementGestures;
  stageRef: MutableRefObject<HTMLDivElement | null>;
  viewportRef: MutableRefObject<HTMLDivElement | null>;
  frozenRef: MutableRefObject<HTMLImageElement | null>;
}) {
  const { chosen, stream, state, live, playError } = device;
  const message = stateMessage(state);
  const showStage = state.kind === "LIVE" && !!stream;
  const headNotes = [calNote, device.trackNote].filter((x): x is string => !!x).join(" · ");
  const o = overlay.overlay;
  return (
    <div className="platen-camera__view" aria-label="Platen camera">
      <header>
        <strong>{chosen?.label ?? (chosen ? "Unnamed camera" : "No camera")}</strong>{" "}
        <span className="platen-camera__overlay-chip" data-tone={overlay.status.tone}>
          {overlay.status.label}
        </span>
        {headNotes && <p className="platen-camera__head-notes">{headNotes}</p>}
      </header>
      {!showStage && message && (
        <div className="platen-camera__state" role="status">
          <h3>{message.headline}</h3>
          <p>{message.detail}</p>
          {message.next && <p>{message.next}</p>}
          {chosen && (
            <button type="button" onClick={() => void device.open(chosen)}>
              Try again
            </button>
          )}
        </div>
      )}
      {state.kind === "LIVE" && !stream && (
        <div className="platen-camera__state" role="status">
          <h3>No picture</h3>
          <p>The camera reports as live but sent no video stream to this view.</p>
          <p>Select the camera again.</p>
        </div>
      )}
      <div className="platen-camera__viewport" ref={viewportRef} hidden={!showStage}>
        <div
          ref={stageRef}
          className="platen-camera__stage"
          style={
            live
              ? {
                  aspectRatio: `${live.widthPx} / ${live.heightPx}`,
                  // At zoom 1 the whole picture fits the window's height as well as its width.
                  width: `calc(${view.zoom} * min(100%, calc((100vh - 240px) * ${live.widthPx / live.heightPx})))`,
                  maxWidth: `${960 * view.zoom}px`,
                }
              : undefined
          }
          onClick={onPictureClick}
          {...gestures.stage}
          tabIndex={armed ? 0 : undefined}
          data-marking={marking || undefined}
          data-armed={armed || undefined}
          data-testid="camera-stage"
          role="group"
          aria-label={label}
        >
          <video
            ref={device.videoRef}
            muted
            playsInline
            data-testid="camera-video"
            style={view.viewFilter ? { filter: view.viewFilter } : undefined}
          />
          <StageLayers
            device={device}
            artwork={artwork}
            picks={picks}
            overlay={overlay}
            view={view}
            stills={stills}
            gestures={gestures}
            frozenRef={frozenRef}
          />
        </div>
      </div>
      {showStage && (
        <div className="platen-camera__under">
          {o?.decorativeWarning && !marking && (
            <p>
              <strong>{decorativeHead}</strong>
              {o.decorativeWarning.slice(decorativeHead.length)}
            </p>
          )}
          {o?.orderCaveat && <p>{o.orderCaveat}</p>}
          {o?.unavailableReason && <p role="alert">{o.unavailableReason}</p>}
          {pointReason && <p>{pointReason}</p>}
          {!platen && (
            <p>
              No platen is selected, so nothing can be outlined on the picture. Choose a platen to see the
              printable area.
            </p>
          )}
          {platen && !live && (
            <p>
              {playError ? `${playError} ` : ""}Waiting for the camera to report its frame size. Nothing is
              drawn over the picture until it does — an outline scaled against an unknown frame would be
              meaningless.
            </p>
          )}
          {o?.overhang?.note && <p>{o.overhang.note}</p>}
          {o?.artworkOmittedReason && <p>{o.artworkOmittedReason}</p>}
          {overlay.outsideFrame && (
            <p>
              Part of the platen outline falls outside the picture — the camera is not showing the whole
              platen.
            </p>
          )}
        </div>
      )}
    </div>
  );
}

/** Everything laid over the video, in drawing order. */
function StageLayers({
  device,
  artwork,
  picks,
  overlay,
  view,
  stills,
  gestures,
  frozenRef,
}: {
  device: CameraDevice;
  artwork: PanelArtwork | null;
  picks: PicturePoint[];
  overlay: PanelOverlay;
  view: ViewSettings;
  stills: Stills;
  gestures: PlacementGestures;
  frozenRef: MutableRefObject<HTMLImageElement | null>;
}) {
  const { live } = device;
  const { shapes, artMatrix, rescueMatrix, rescueOverlay, u, v } = overlay;
  const o = overlay.overlay;
  const { frozenShown, reference, referenceFits, ghost, blink, blinkShown } = stills;
  const { measure, collar } = gestures;
  const scale = live ? overlay.stageWidth / live.widthPx : 1;
  return (
    <>
      {frozenShown && (
        <img
          ref={frozenRef}
          className="platen-camera__layer"
          src={frozenShown.url}
          alt=""
          data-testid="camera-frozen"
          style={view.viewFilter ? { filter: view.viewFilter } : undefined}
        />
      )}
      {reference && referenceFits && ghost && (
        <img
          className="platen-camera__layer"
          src={reference.url}
          alt=""
          data-testid="camera-ghost"
          data-blink={blink || undefined}
          style={{ opacity: blink ? (blinkShown ? 1 : 0) : stills.ghostOpacity }}
        />
      )}
      {rescueMatrix && rescueOverlay && (
        <img
          className="platen-camera__art"
          src={rescueOverlay.url}
          alt=""
          width={rescueOverlay.widthPx}
          height={rescueOverlay.heightPx}
          data-testid="camera-rescue-overlay"
          style={{
            width: rescueOverlay.widthPx,
            height: rescueOverlay.heightPx,
            opacity: rescueOverlay.opacity,
            transform: `scale(${scale}) matrix3d(${rescueMatrix.join(",")})`,
          }}
        />
      )}
      {!rescueMatrix && artMatrix && artwork?.url && view.showArt && (
        <img
          className="platen-camera__art"
          src={artwork.url}
          alt=""
          width={artwork.widthPx}
          height={artwork.heightPx}
          data-testid="camera-artwork"
          style={{
            width: artwork.widthPx,
            height: artwork.heightPx,
            opacity: view.artOpacity,
            transform: `scale(${scale}) matrix3d(${artMatrix.join(",")})`,
          }}
        />
      )}
      {shapes && live && (
        <svg viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
          {overlay.gridPx.map((l, i) => (
            <g key={i} data-centre={l.centre || undefined}>
              {l.centre && <line className="platen-camera__grid-under" {...l.at} />}
              <line className="platen-camera__grid" {...l.at} />
            </g>
          ))}
          {view.showOutlines && (
            <>
              <polygon className="platen-camera__platen" points={poly(shapes.platen)} />
              <polygon className="platen-camera__printable" points={poly(shapes.printable)} />
            </>
          )}
          {shapes.artwork && (view.showOutlines || o?.overhang?.overhangs) && (
            <polygon
              className="platen-camera__artwork"
              data-overhangs={o?.overhang?.overhangs || undefined}
              data-testid="camera-artwork-outline"
              points={poly(shapes.artwork)}
            />
          )}
          {measure.length === 2 && (
            <line
              className="platen-camera__measure"
              x1={u(measure[0]!.pic)}
              y1={v(measure[0]!.pic)}
              x2={u(measure[1]!.pic)}
              y2={v(measure[1]!.pic)}
            />
          )}
        </svg>
      )}
      {live &&
        measure.map((m, i) => (
          <span
            key={`m${i}`}
            className="platen-camera__marker"
            style={{ left: `${u(m.pic)}%`, top: `${v(m.pic)}%` }}
          >
            {i === 0 ? "A" : "B"}
          </span>
        ))}
      {live && collar && (
        <span
          className="platen-camera__marker"
          style={{ left: `${u(collar.pic)}%`, top: `${v(collar.pic)}%` }}
        >
          Collar
        </span>
      )}
      {live &&
        picks.map((p, i) => (
          <span
            key={i}
            className="platen-camera__pick"
            style={{
              left: `${(p.xPx / live.widthPx) * 100}%`,
              top: `${(p.yPx / live.heightPx) * 100}%`,
            }}
          >
            {i + 1}
          </span>
        ))}
    </>
  );
}
