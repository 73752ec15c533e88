import { describe, expect, it } from "vitest";
import type { ChannelMapEntry, ChannelObservation } from "../../api/records.gen";
import {
  channelMapHeadline,
  identityFileName,
  observationBlock,
  observationLabel,
  slotIdentity,
} from "./channelMapModel";

const obs = (over: Partial<ChannelObservation>): ChannelObservation => ({
  id: "o",
  colorbyte: 0x12,
  observedInk: "WHITE",
  media: "black cotton",
  observedAt: "2026-03-02T09:00:00Z",
  ...over,
});
const hypothesis = { statement: "May carry white.", evidence: ["e"], notEstablished: "n", settledBy: "s" };
const entry = (over: Partial<ChannelMapEntry>): ChannelMapEntry => ({
  channel: "LIGHT_CYAN",
  colorbyte: 0x12,
  colorbyteHex: "0x12",
  firmwareName: "Light Cyan",
  st2ColorCode: 4,
  st2ColorCodeHex: "0x04",
  observationCount: 0,
  basis: "FIRMWARE_LABEL_ONLY",
  ...over,
});

describe("the channel map", () => {
  it.each([
    [
      "a white observation",
      entry({ latestObservation: obs({}), observationCount: 3 }),
      "MEASURED",
      "White — observed on 2026-03-02",
      false,
    ],
    [
      "nothing printed, with a hypothesis",
      entry({ whiteHypothesis: hypothesis, latestObservation: obs({ observedInk: "NOTHING_PRINTED" }) }),
      "HYPOTHESIS",
      "Ink unknown — white candidate (unproven)",
      true,
    ],
    [
      "nothing printed, no hypothesis",
      entry({ latestObservation: obs({ observedInk: "NOTHING_PRINTED" }) }),
      "FIRMWARE LABEL",
      'Ink unknown — only the firmware label "Light Cyan" is known',
      true,
    ],
    [
      "never observed",
      entry({}),
      "FIRMWARE LABEL",
      'Ink unknown — only the firmware label "Light Cyan" is known',
      false,
    ],
  ])("%s", (_, e, badge, headline, inconclusive) => {
    const id = slotIdentity(e);
    expect(id.badge).toBe(badge);
    expect(id.headline).toBe(headline);
    expect(id.inconclusive !== null).toBe(inconclusive);
  });

  it("counts several observations in the measured detail", () => {
    expect(slotIdentity(entry({ latestObservation: obs({}), observationCount: 3 })).detail).toMatch(
      / 3 observations are on record for this slot; the newest is shown\.$/,
    );
  });

  it.each([
    [[], true, null, "Reading recorded observations…"],
    [[], false, null, "Channel map unavailable"],
    [[entry({})], false, "db locked", "Recorded observations could not be read — no identities are shown"],
    [
      [entry({ latestObservation: obs({}) })],
      false,
      null,
      "All 1 slots measured — the channel map is recorded evidence",
    ],
    [
      [
        entry({ latestObservation: obs({}) }),
        entry({ whiteHypothesis: hypothesis, latestObservation: obs({ observedInk: "NOTHING_PRINTED" }) }),
        entry({}),
      ],
      false,
      null,
      "1 of 3 slots measured — the white question is still open on 1 slot(s)",
    ],
  ])("headline %#", (map, loading, error, text) =>
    expect(channelMapHeadline(map, loading, error)).toBe(text),
  );

  it.each([
    ["", "WHITE", "", "Name the media you printed on"],
    ["black cotton", "OTHER", "  ", "Describe what you saw"],
    ["black cotton", "OTHER", "pinkish", null],
    ["black cotton", "WHITE", "", null],
  ] as const)("recording with media %j, ink %s, description %j", (media, ink, other, block) => {
    const text = observationBlock(media, ink, other);
    if (block === null) expect(text).toBeNull();
    else expect(text?.startsWith(block)).toBe(true);
  });

  it("labels observations and names identity files", () => {
    expect(observationLabel(obs({ observedInk: "OTHER", observedOther: "  " }))).toBe("Other (undescribed)");
    expect(observationLabel(obs({ observedInk: "OTHER", observedOther: " pink " }))).toBe("pink");
    expect(observationLabel(obs({ observedInk: "CLEAR" }))).toBe("Clear / varnish");
    expect(identityFileName({ colorbyteHex: "0x12", channel: "LIGHT_CYAN" })).toBe(
      "channel-identity-12-light-cyan.prn",
    );
  });
});
