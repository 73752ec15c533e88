// The guided "Improve for Print" pass: edge clean-up, garment knock-out, pure-white protection,
// resolution grading and resampling, deep checks, in that order. The pass follows its own chain of
// artworks — the one it started on, then each copy its own steps made — so a click elsewhere in the
// library while it runs cannot make a later step work on another artwork.
import type { Call } from "../../store/slice";
import { errorText } from "../../model/errorText";
import {
  edgeCleanupOps,
  garmentKnockoutOps,
  gradeResolution,
  prepTargetDpi,
  whiteProtectionOps,
  type ProcessOps,
} from "../../model/printPrep";
import type { PrepSession, PrepSwitches } from "../../model/prepareArtwork";

import type { ArtworkSlice } from "../artwork/state";
import type { SessionSlice } from "../session/state";

/** What the pass reads and runs of the store. */
export type ImproveStore = { getState(): ArtworkSlice & Pick<SessionSlice, "printMode" | "pushNotice"> };

export type RunInputs = {
  startId: string;
  switches: PrepSwitches;
  /** The garment colour as "#rrggbb" when it is known, else null. */
  garmentHex: string | null;
  settingsKey: string;
  /** False once the card that started the pass has gone; its results are then dropped. */
  alive: () => boolean;
};

export async function runImproveForPrint(
  store: ImproveStore,
  call: Call,
  i: RunInputs,
): Promise<PrepSession | null> {
  const s = () => store.getState();
  const notify = (kind: "info" | "success" | "warning" | "error", text: string) => s().pushNotice(kind, text);
  const recordOf = (id: string) => s().artwork.find((a) => a.id === id) ?? null;
  let current = i.startId;
  let changed = false;
  let attention = false;
  const actions: string[] = [];

  // One edit on the chain's current artwork; the chain moves on only to the copy this edit made.
  const edit = async (ops: ProcessOps, done: string) => {
    const before = s().lastProcessed;
    const ok = await s().processArtworkWith(current, ops);
    if (!ok) {
      attention = true;
      return;
    }
    const after = s().lastProcessed;
    if (after && after !== before && after.sourceId === current && after.result.id !== current) {
      current = after.result.id;
      changed = true;
    }
    actions.push(done);
    follow();
  };

  // The placement the pass measures at: the store's while the chain's artwork is the one shown
  // (an edit that trims moves it), else the last one seen for the chain.
  let placed = s().placement;
  const follow = () => {
    if (s().selectedArtworkId === current && s().placement) placed = s().placement;
  };
  if (!placed) return null;

  if (i.switches.edgeBackground) await edit(edgeCleanupOps(), "Edge background cleaned on a new copy");
  if (!i.alive()) return null;

  if (i.switches.knockOut && i.garmentHex && s().printMode === "DTG") {
    const knock = garmentKnockoutOps(i.garmentHex);
    if (knock.ok) await edit(knock.ops, "Selected garment colour knocked out at 6% tolerance");
    else {
      attention = true;
      notify("error", knock.text);
    }
  }
  if (!i.alive()) return null;

  const art = recordOf(current);
  if (i.switches.protectWhite && art && art.hasAlpha && (art.pureWhite?.pureWhitePx ?? 0) > 0)
    await edit(whiteProtectionOps(), "Pure-white content protected for Brother GT-3 white ink");
  if (!i.alive()) return null;

  const placement = placed;
  const graded = recordOf(current);
  const dpi =
    graded && placement && placement.widthMm > 0 ? graded.widthPx / (placement.widthMm / 25.4) : null;
  const grade = gradeResolution(dpi);
  actions.push(grade.label);
  if (grade.blocksHandoff) {
    attention = true;
    notify(
      "warning",
      grade.grade === "LOW"
        ? `Source detail is only ${Math.round(dpi ?? 0)} DPI at this print size. Resampling can smooth edges but cannot restore missing lettering or detail. Reduce the print size or replace the source, then prepare again.`
        : "Source resolution could not be measured. Quorvex will not mark the copy production-ready until it can be measured.",
    );
  }
  if (i.switches.resample && placement) {
    try {
      const plan = await call("plan_upscale", {
        id: current,
        placedWidthMm: placement.widthMm,
        placedHeightMm: placement.heightMm,
        targetDpi: prepTargetDpi,
      });
      if (!i.alive()) return null;
      if (plan.willResample) {
        const before = s().lastUpscaled;
        const ok = await s().upscaleArtworkTo(current, placement.widthMm, prepTargetDpi);
        const after = s().lastUpscaled;
        if (ok && after && after !== before && after.sourceId === current) {
          current = after.result.id;
          changed = true;
          actions.push("Resampled toward 300 DPI");
          follow();
        } else if (!ok) attention = true;
      }
    } catch (error) {
      attention = true;
      notify("error", `Improve for Print could not measure resolution: ${errorText(error)}`);
    }
  }
  if (!i.alive()) return null;

  if (await s().runDeepPreflight(current, placed)) actions.push("Sharpness and thin features measured");
  else attention = true;
  if (!i.alive()) return null;
  if (!changed) actions.unshift("Source pixels left unchanged");

  follow();
  const now = placed;
  const session: PrepSession = {
    artworkId: current,
    beforeArtworkId: i.startId,
    needsAttention: attention,
    actions,
    placedWidthMm: now?.widthMm ?? 0,
    placedHeightMm: now?.heightMm ?? 0,
    sourceDpi: dpi,
    gradeLabel: grade.label,
    settingsKey: i.settingsKey,
    checks: [],
  };
  s().setAiPrepSession(session);
  if (attention)
    notify(
      "warning",
      "Improve for Print finished with an unfinished step. Review the notices and measured checks before printing.",
    );
  else if (changed)
    notify(
      "success",
      "Prepared a non-destructive print copy and ran measured checks. Review spelling, anatomy, logo accuracy and usage rights before printing.",
    );
  else
    notify(
      "success",
      "Measured checks are complete. No automatic pixel change was needed; review spelling, anatomy, logo accuracy and usage rights before printing.",
    );
  return session;
}
