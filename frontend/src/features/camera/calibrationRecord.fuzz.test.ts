import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { check, deepText, propertyTimeout, sizeOf, storedRecordText } from "../../testing/fuzz";
import { nothingStored, parseFramesIndex, parseRecord } from "./calibrationRecord";

const record = {
  schemaVersion: 1,
  mmFrame: "PLATEN_ORIGIN",
  platenId: "adult-standard",
  platenName: "Adult standard",
  platenWidthMm: 406,
  platenHeightMm: 457,
  cameraDeviceId: "cam-1",
  cameraLabel: "USB camera",
  frameWidthPx: 1280,
  frameHeightPx: 720,
  imageCornersPx: [
    { xPx: 100, yPx: 80 },
    { xPx: 1180, yPx: 90 },
    { xPx: 1170, yPx: 650 },
    { xPx: 110, yPx: 640 },
  ],
  platenCornersMm: [
    { xMm: 0, yMm: 0 },
    { xMm: 406, yMm: 0 },
    { xMm: 406, yMm: 457 },
    { xMm: 0, yMm: 457 },
  ],
  capturedAtMs: 1_766_000_000_000,
};
const again = "Mark the four platen corners again to make a new calibration.";

describe("reading stored camera calibrations", () => {
  it(
    "reads a record or refuses it with a kind and a sentence, never throwing",
    () =>
      check(
        fc.property(storedRecordText(record), (text) => {
          const r = parseRecord(text);
          if (!r.ok) {
            expect(r.refusal.message === nothingStored || r.refusal.message.endsWith(again)).toBe(true);
            expect(r.refusal.message.length).toBeLessThan(600);
            return;
          }
          expect(r.value.imageCornersPx).toHaveLength(4);
          expect(sizeOf(r.value)).toBeLessThanOrEqual(text.length + 256);
        }),
        150,
      ),
    propertyTimeout,
  );

  it(
    "reads a frames index as distinct positive sizes, or none",
    () =>
      check(
        fc.property(
          fc.oneof(
            storedRecordText({ widthPx: 640, heightPx: 480 }),
            fc
              .array(
                fc.record({
                  widthPx: fc.integer({ min: -1, max: 4 }),
                  heightPx: fc.integer({ min: 1, max: 3 }),
                }),
                {
                  maxLength: 20,
                },
              )
              .map((l) => JSON.stringify(l)),
          ),
          (text) => {
            const frames = parseFramesIndex(text);
            expect(new Set(frames.map((f) => `${f.widthPx}×${f.heightPx}`)).size).toBe(frames.length);
            for (const f of frames) expect(f.widthPx > 0 && f.heightPx > 0).toBe(true);
          },
        ),
        150,
      ),
    propertyTimeout,
  );

  // Writing these values into the refusal threw on an array nested deeper than that goes.
  it.each([
    [
      "schemaVersion",
      "The saved calibration is of schema […], which this app does not read; it is not guessed at.",
    ],
    ["mmFrame", 'The saved calibration measures the platen from "[…]", not from the platen\'s outer corner.'],
    [
      "frameWidthPx",
      "The saved calibration's picture size ([…]×720) is not two positive whole numbers of pixels.",
    ],
  ])("refuses a record whose %s nests too deep to show", (field, start) => {
    const text = JSON.stringify({ ...record, [field]: "DEEP" }).replace('"DEEP"', deepText);
    const r = parseRecord(text);
    expect(!r.ok && r.refusal.message).toMatch(new RegExp(`^${start.replace(/[()[\]^$.*+?|\\]/g, "\\$&")}`));
  });

  // Each size was compared with every size before it: 120,000 sizes took ten seconds.
  it("reads an index of 120,000 sizes in one pass, keeping the first of each", () => {
    const sizes = Array.from({ length: 120_000 }, (_, i) => ({ widthPx: (i % 60_000) + 1, heightPx: 1 }));
    const frames = parseFramesIndex(JSON.stringify(sizes));
    expect(frames).toHaveLength(60_000);
    expect(frames[59_999]).toEqual({ widthPx: 60_000, heightPx: 1 });
  });
});
