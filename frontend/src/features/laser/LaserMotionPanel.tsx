// The Control tab's motion: jog, HOME, and framing the job's bounds with the laser off or at a
// low-power guide.
import { useState } from "react";
import { useApp } from "../../store/appStore";
import type { Bounds, JogCheck } from "./grbl";
import {
  framePowerNotice,
  framingBoundsText,
  jogFeeds,
  jogSteps,
  jogTargetCheck,
  motionBlockReason,
  worstJogVerdict,
} from "./grbl";
import type { Axis } from "./state";

type MotionProps = {
  /** The compiled job's bounds, null while there is none. */
  bounds: Bounds | null;
  /** The compiled check's refusal of the job's geometry, if any. */
  frameFit: string | null;
  jogFeed: number;
  onJogFeed: (feed: number) => void;
  framingPower: number | null;
  onFramingPower: (percent: number | null) => void;
  /** Asks to frame the job, through the command gate. */
  onFrame: () => void;
};

export function LaserMotionPanel({
  bounds,
  frameFit,
  jogFeed,
  onJogFeed: setJogFeed,
  framingPower,
  onFramingPower: setFramingPower,
  onFrame,
}: MotionProps) {
  const snapshot = useApp((s) => s.laserSnapshot);
  const busy = useApp((s) => s.laserBusy);
  const jogLaser = useApp((s) => s.jogLaser);
  const homeLaser = useApp((s) => s.homeLaser);
  const [jogStep, setJogStep] = useState<number>(1);
  const framing = framePowerNotice(framingPower);
  const status = snapshot.status ?? null;
  const jogBlock = motionBlockReason(snapshot, "JOG");
  const homeBlock = motionBlockReason(snapshot, "HOME");
  const frameBlock = motionBlockReason(snapshot, "FRAME") ?? frameFit;
  const jogChecks: Record<string, JogCheck> = {};
  for (const axis of ["X", "Y"] as const)
    for (const sign of [1, -1] as const)
      jogChecks[`${axis}${sign}`] = jogTargetCheck(status?.wposMm, axis, sign * jogStep, snapshot.workAreaMm);
  const worst = worstJogVerdict(Object.values(jogChecks));
  const home = () => void homeLaser();
  const jog = (axis: Axis, sign: 1 | -1) => void jogLaser(axis, sign * jogStep, jogFeed);

  const jogButton = (axis: Axis, sign: 1 | -1, label: string) => (
    <button
      type="button"
      className="button laser-jog__button"
      disabled={jogBlock !== null || busy}
      title={jogChecks[`${axis}${sign}`]?.text}
      onClick={() => jog(axis, sign)}
    >
      {label}
    </button>
  );

  return (
    <section className="laser-panel" aria-labelledby="laser-motion">
      <h3 id="laser-motion">Motion</h3>
      <div className="laser-jog">
        <span />
        {jogButton("Y", 1, "Y+")}
        <span />
        {jogButton("X", -1, "X−")}
        <button type="button" className="button" disabled={homeBlock !== null || busy} onClick={home}>
          HOME
        </button>
        {jogButton("X", 1, "X+")}
        <span />
        {jogButton("Y", -1, "Y−")}
        <span />
      </div>
      <div className="laser__row">
        <label>
          Step{" "}
          <select value={jogStep} onChange={(e) => setJogStep(Number(e.target.value))}>
            {jogSteps.map((s) => (
              <option key={s} value={s}>
                {s} mm
              </option>
            ))}
          </select>
        </label>
        <label>
          Feed{" "}
          <select value={jogFeed} onChange={(e) => setJogFeed(Number(e.target.value))}>
            {jogFeeds.map((f) => (
              <option key={f} value={f}>
                {f} mm/min
              </option>
            ))}
          </select>
        </label>
      </div>
      {jogBlock && <p className="laser__note">{jogBlock}</p>}
      {worst && worst.verdict !== "IN_BOUNDS" && (
        <p className="laser__note" data-testid="laser-jog-verdict">
          {worst.text}
          {worst.verdict === "OUT_OF_BOUNDS" &&
            " The jog buttons stay enabled: this check assumes a lower-left origin, and the controller's soft limits are the real backstop."}
        </p>
      )}
      <h4>Frame the job</h4>
      <p data-testid="laser-frame-bounds">{framingBoundsText(bounds)}</p>
      <label>
        Low-power guide{" "}
        <input
          type="number"
          min={0}
          max={100}
          step={0.5}
          value={framingPower ?? 0}
          onChange={(e) => {
            const v = Number(e.target.value);
            setFramingPower(Number.isFinite(v) && v > 0 ? v : null);
          }}
        />{" "}
        %
      </label>
      <p className={`laser__note laser__note--${framing.tone}`}>{framing.text}</p>
      <button
        type="button"
        className="button"
        disabled={frameBlock !== null || bounds === null || busy}
        title={frameBlock ?? undefined}
        onClick={() => onFrame()}
      >
        {framing.fires ? "Frame at low power" : "Frame (laser off)"}
      </button>
      {bounds && frameFit && (
        <p className="laser__note" data-testid="laser-frame-refusal">
          {frameFit}
        </p>
      )}
    </section>
  );
}
