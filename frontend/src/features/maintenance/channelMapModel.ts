// Which ink is behind each head slot: a measurement an operator recorded, a hypothesis with its
// evidence, or only the firmware's label. Nothing here guesses.
import type { ChannelMapEntry, ChannelObservation, ObservedInk } from "../../api/records.gen";

export const observedInks: { ink: ObservedInk; label: string }[] = [
  { ink: "WHITE", label: "White" },
  { ink: "CYAN", label: "Cyan" },
  { ink: "MAGENTA", label: "Magenta" },
  { ink: "YELLOW", label: "Yellow" },
  { ink: "BLACK", label: "Black" },
  { ink: "CLEAR", label: "Clear / varnish" },
  { ink: "NOTHING_PRINTED", label: "Nothing printed" },
  { ink: "OTHER", label: "Other" },
];

export const inkLabel = (ink: string) => observedInks.find((o) => o.ink === ink)?.label ?? ink;

/** An observation's ink: its description for OTHER, else the ink's label. */
export function observationLabel(o: Pick<ChannelObservation, "observedInk" | "observedOther">): string {
  if (o.observedInk === "OTHER") return o.observedOther?.trim() || "Other (undescribed)";
  return inkLabel(o.observedInk);
}

export type SlotIdentity = {
  basis: "MEASURED" | "HYPOTHESIS" | "FIRMWARE_LABEL_ONLY";
  badge: string;
  headline: string;
  detail: string;
  /** A latest record of NOTHING_PRINTED, shown as an inconclusive attempt. */
  inconclusive: ChannelObservation | null;
};

export function slotIdentity(e: ChannelMapEntry): SlotIdentity {
  const o = e.latestObservation ?? null;
  if (o && o.observedInk !== "NOTHING_PRINTED") {
    const ink = observationLabel(o);
    return {
      basis: "MEASURED",
      badge: "MEASURED",
      headline: `${ink} — observed on ${o.observedAt.slice(0, 10)}`,
      detail:
        `A single-channel print addressed to ${e.colorbyteHex} alone was made on ${o.media}, and ${ink} appeared. The firmware still calls this slot "${e.firmwareName}"; that label is unchanged and this measurement sits beside it.` +
        (e.observationCount > 1
          ? ` ${e.observationCount} observations are on record for this slot; the newest is shown.`
          : ""),
      inconclusive: null,
    };
  }
  const inconclusive = o;
  if (e.whiteHypothesis)
    return {
      basis: "HYPOTHESIS",
      badge: "HYPOTHESIS",
      headline: "Ink unknown — white candidate (unproven)",
      detail: e.whiteHypothesis.statement,
      inconclusive,
    };
  return {
    basis: "FIRMWARE_LABEL_ONLY",
    badge: "FIRMWARE LABEL",
    headline: `Ink unknown — only the firmware label "${e.firmwareName}" is known`,
    detail:
      "That label describes what Epson ships in this slot on a stock machine. This printer is a conversion, so it says nothing about the fluid actually plumbed here.",
    inconclusive,
  };
}

export function channelMapHeadline(map: ChannelMapEntry[], loading: boolean, error: string | null): string {
  if (error) return "Recorded observations could not be read — no identities are shown";
  if (loading && map.length === 0) return "Reading recorded observations…";
  if (map.length === 0) return "Channel map unavailable";
  const ids = map.map(slotIdentity);
  const measured = ids.filter((i) => i.basis === "MEASURED").length;
  if (measured === map.length)
    return `All ${map.length} slots measured — the channel map is recorded evidence`;
  const open = map.filter((e, i) => e.whiteHypothesis && ids[i]!.basis !== "MEASURED").length;
  return (
    `${measured} of ${map.length} slots measured` +
    (open > 0 ? ` — the white question is still open on ${open} slot(s)` : "")
  );
}

/** The save dialog's default name for a slot's identity stream. */
export const identityFileName = (e: Pick<ChannelMapEntry, "colorbyteHex" | "channel">) =>
  `channel-identity-${e.colorbyteHex.replace(/^0x/i, "")}-${e.channel.toLowerCase().replace(/_/g, "-")}.prn`;

/** Why an observation cannot be recorded yet, or null. */
export function observationBlock(media: string, ink: ObservedInk, other: string): string | null {
  if (!media.trim())
    return "Name the media you printed on — a white bar on light media is invisible, so an observation without its media cannot be read later.";
  if (ink === "OTHER" && !other.trim())
    return "Describe what you saw: an “other” observation with no description records nothing about which fluid answered the slot.";
  return null;
}
