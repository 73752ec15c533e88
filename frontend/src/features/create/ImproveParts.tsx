// The parts of the "Improve for Print" card: the automatic steps' switches, the before-and-after
// comparison of the prepared copy, and the operator's review that no pass marks complete.
import { useState } from "react";
import { assetUrl } from "../../api/client";
import type { ArtworkRecord } from "../../api/records.gen";
import { garmentColorCss, garmentColors } from "../../model/jobSettings";
import { reviewItems } from "../../model/printPrep";
import type { PrepSession, PrepSwitches } from "../../model/prepareArtwork";
import { useApp } from "../../store/appStore";

export const checker = "repeating-conic-gradient(#ccc 0% 25%, #fff 0% 50%) 50% / 16px 16px";

function garmentName(colour: string): string {
  const css = garmentColorCss(colour);
  return garmentColors.find((c) => c.css === css)?.name ?? colour;
}

export function ImproveSwitches({
  switches,
  set,
  placed,
  knockOutColour,
  garmentKnown,
  whiteInPlay,
  pureWhitePx,
}: {
  switches: PrepSwitches;
  set: (k: keyof PrepSwitches, v: boolean) => void;
  placed: boolean;
  /** The garment colour a DTG print may knock out; null where the mode has no knock-out. */
  knockOutColour: string | null;
  garmentKnown: boolean;
  whiteInPlay: boolean;
  pureWhitePx: number;
}) {
  return (
    <div className="improve-switches">
      <label>
        <input
          type="checkbox"
          checked={switches.edgeBackground}
          onChange={(e) => set("edgeBackground", e.target.checked)}
        />
        Detect and remove the edge background
      </label>
      <label>
        <input
          type="checkbox"
          checked={switches.resample}
          disabled={!placed}
          onChange={(e) => set("resample", e.target.checked)}
        />
        Resample toward 300 DPI
      </label>
      {knockOutColour !== null && (
        <label>
          <input
            type="checkbox"
            checked={switches.knockOut}
            disabled={!garmentKnown}
            onChange={(e) => set("knockOut", e.target.checked)}
          />
          {`Knock out the selected garment colour (${knockOutColour}, 6 % tolerance) — artwork in that colour is removed too`}
        </label>
      )}
      {whiteInPlay && (
        <label>
          <input
            type="checkbox"
            checked={switches.protectWhite}
            disabled={pureWhitePx === 0}
            onChange={(e) => set("protectWhite", e.target.checked)}
          />
          Protect pure-white content for Brother GT-3 (visible #ffffff becomes #fefefe on a new copy, once the
          artwork has transparency)
        </label>
      )}
    </div>
  );
}

export function PrepCompare({
  before,
  after: art,
  beforePic,
  afterPic,
  garment,
  garmentCss,
}: {
  before: ArtworkRecord;
  after: ArtworkRecord;
  beforePic: string;
  afterPic: string;
  garment: string;
  garmentCss: string | null;
}) {
  const [position, setPosition] = useState(50);
  const [compareGround, setCompareGround] = useState<"CHECKER" | "WHITE" | "BLACK" | "GARMENT">("CHECKER");
  const compareBg = { CHECKER: checker, WHITE: "#ffffff", BLACK: "#000000", GARMENT: garmentCss ?? checker };
  return (
    <div className="improve-compare">
      <div className="segmented" role="group" aria-label="Comparison background">
        {(["CHECKER", "WHITE", "BLACK", "GARMENT"] as const).map((g) => (
          <button
            key={g}
            type="button"
            aria-pressed={compareGround === g}
            disabled={g === "GARMENT" && !garmentCss}
            title={g === "GARMENT" && !garmentCss ? "Choose a recognized garment color first" : undefined}
            onClick={() => setCompareGround(g)}
          >
            {g === "CHECKER"
              ? "Transparent"
              : g === "GARMENT"
                ? garmentName(garment)
                : g === "WHITE"
                  ? "White"
                  : "Black"}
          </button>
        ))}
      </div>
      <div style={{ position: "relative", background: compareBg[compareGround] }}>
        <img src={assetUrl(beforePic)} alt="Original" style={{ width: "100%", display: "block" }} />
        <img
          src={assetUrl(afterPic)}
          alt="Prepared"
          style={{
            position: "absolute",
            inset: 0,
            width: "100%",
            height: "100%",
            clipPath: `inset(0 ${100 - position}% 0 0)`,
          }}
        />
        <div
          style={{
            position: "absolute",
            top: 0,
            bottom: 0,
            left: `${position}%`,
            borderLeft: "2px solid #fff",
          }}
        />
      </div>
      <p className="muted">
        {`Original ${before.widthPx} × ${before.heightPx} px · Prepared ${art.widthPx} × ${art.heightPx} px`}
      </p>
      <input
        type="range"
        min={0}
        max={100}
        value={position}
        aria-label="Comparison position"
        onChange={(e) => setPosition(Number(e.target.value))}
      />
    </div>
  );
}

export function ReviewSignoff({
  session,
  review,
}: {
  session: PrepSession | undefined;
  review: { completed: number; total: number };
}) {
  const setSession = useApp((s) => s.setAiPrepSession);
  return (
    <div className="improve-signoff">
      <strong>{`${review.completed}/${review.total} reviewed`}</strong>
      <progress max={review.total} value={review.completed} />
      {reviewItems.map((r) => (
        <label key={r.id} title={r.detail}>
          <input
            type="checkbox"
            disabled={!session}
            checked={!!session?.checks.includes(r.id)}
            onChange={(e) => {
              if (!session) return;
              const checks = e.target.checked
                ? [...session.checks.filter((c) => c !== r.id), r.id]
                : session.checks.filter((c) => c !== r.id);
              setSession({ ...session, checks });
            }}
          />
          {r.label}
        </label>
      ))}
      <p className="muted">These checks require judgment and are never marked complete automatically.</p>
    </div>
  );
}
