// The measure dialog of a nozzle-check photo: a box drawn round each colour row, measured by the
// back end as an estimate. Nothing here reaches the printer.
import { useRef, useState } from "react";
import type { MaintenanceEvent, MaintenancePhoto, PhotoRect } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { localTime } from "./maintenanceRules";
import {
  boxFromDrag,
  channelName,
  machineChannels,
  nextChannel,
  photoCaveat,
  photoScale,
  rowResult,
} from "./photoRules";

type Box = { channel: string; rect: PhotoRect };
type Point = { x: number; y: number };

export function MeasureDialog({
  event,
  photo,
  onClose,
}: {
  event: MaintenanceEvent;
  photo: MaintenancePhoto;
  onClose: () => void;
}) {
  const profiles = useApp((s) => s.profiles);
  const analyze = useApp((s) => s.analyzeNozzlePhoto);
  const channels = machineChannels(event.printerId, profiles);
  const [boxes, setBoxes] = useState<Box[]>(() =>
    (photo.analysis?.rows ?? []).map((r) => ({ channel: r.channel, rect: r.rect })),
  );
  const [channel, setChannel] = useState(channels[0]!);
  const [drag, setDrag] = useState<{ from: Point; to: Point } | null>(null);
  const [busy, setBusy] = useState(false);
  const surface = useRef<HTMLDivElement>(null);
  const scale = photoScale(photo.width, photo.height);

  const at = (e: React.PointerEvent): Point => {
    const r = surface.current!.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };
  const finish = (e: React.PointerEvent) => {
    if (!drag) return;
    const shown = surface.current!.getBoundingClientRect().width / photo.width;
    const rect = boxFromDrag(drag.from, at(e), shown, photo);
    setDrag(null);
    if (!rect) return;
    setBoxes((b) => [...b, { channel, rect }]);
    setChannel(nextChannel(channels, channel));
  };
  const pct = (r: PhotoRect) => ({
    left: `${(r.x / photo.width) * 100}%`,
    top: `${(r.y / photo.height) * 100}%`,
    width: `${(r.w / photo.width) * 100}%`,
    height: `${(r.h / photo.height) * 100}%`,
  });
  const live =
    drag &&
    boxFromDrag(
      drag.from,
      drag.to,
      (surface.current?.getBoundingClientRect().width ?? 1) / photo.width,
      photo,
    );

  const title = `Measure nozzle check — ${event.printerId?.trim() || "machine not recorded"}, ${localTime(event.occurredAt)}`;
  return (
    <Modal label={title} onClose={onClose} busy={busy} className="maint-measure">
      <h2>{title}</h2>
      <label className="maint-field">
        Next box is
        <select value={channel} onChange={(e) => setChannel(e.target.value)}>
          {channels.map((c) => (
            <option key={c} value={c}>
              {channelName(c)}
            </option>
          ))}
        </select>
      </label>
      <div
        ref={surface}
        className="maint-measure__photo"
        style={{ width: photo.width * scale, height: photo.height * scale }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          e.currentTarget.setPointerCapture?.(e.pointerId);
          const p = at(e);
          setDrag({ from: p, to: p });
        }}
        onPointerMove={(e) => drag && setDrag({ ...drag, to: at(e) })}
        onPointerUp={finish}
      >
        {photo.filePath && <img src={assetUrl(photo.filePath)} alt="Nozzle check photo" draggable={false} />}
        {boxes.map((b, i) => (
          <div key={i} className="maint-measure__box" style={pct(b.rect)}>
            <span>{channelName(b.channel)}</span>
          </div>
        ))}
        {live && <div className="maint-measure__box maint-measure__box--live" style={pct(live)} />}
      </div>
      <div className="biz-actions modal__foot">
        <button
          type="button"
          className="button"
          disabled={boxes.length === 0}
          onClick={() => setBoxes((b) => b.slice(0, -1))}
        >
          Undo
        </button>
        <button type="button" className="button" disabled={boxes.length === 0} onClick={() => setBoxes([])}>
          Clear
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={boxes.length === 0 || busy}
          onClick={async () => {
            setBusy(true);
            await analyze(event.id, photo.id, boxes);
            setBusy(false);
          }}
        >
          {busy ? "Measuring…" : "Measure"}
        </button>
        <button type="button" className="button button--ghost" onClick={onClose}>
          Close
        </button>
      </div>
      <PhotoResults photo={photo} />
    </Modal>
  );
}

export function PhotoResults({ photo }: { photo: MaintenancePhoto }) {
  const rows = photo.analysis?.rows;
  return (
    <div>
      {rows ? (
        <ul className="maint-facts">
          {rows.map((r, i) => {
            const line = rowResult(r);
            return (
              <li key={i} className={line.flagged ? "maint-caution" : ""}>
                {line.text}
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="muted">Not measured.</p>
      )}
      <p className="muted">{photoCaveat}</p>
    </div>
  );
}
