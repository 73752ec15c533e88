// What the front end reads back from local storage and settings, read as hostile text: each reader
// returns its value or its default, never throws, builds nothing larger than a bound of the text,
// and a read changes nothing in the store.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { storedText } from "../testing/designFuzz";
import {
  anyJson,
  check,
  deepText,
  propertyTimeout,
  sizeOf,
  storedRecordText,
  WatchedStore,
} from "../testing/fuzz";
import { brandColorLimit, brandColorsKey, readBrandColors } from "./design/brandColors";
import { brushColorsKey, readRecentColors, recentColorLimit } from "./design/brush";
import { mergeTextStyle, defaultTextStyle } from "./design/document";
import { familyOfFont } from "./design/fonts";
import { designRecoveryKey, legacyDesignRecoveryKey, readRecovery } from "./design/recovery";
import { fontString } from "./design/textLayout";
import { readFilmPrice } from "./gangSheet";
import { readJson, readText } from "./safeStorage";
import { isValidPercent, readSizeGrading } from "./sizeGrading";

const hex = /^#[0-9a-f]{6}$/;

/** Runs `read` over a store holding `text` under `key`, checking it writes nothing. */
function readFrom<T>(key: string, text: string, read: (store: WatchedStore) => T): T {
  const store = new WatchedStore({ [key]: text, other: "kept" });
  const before = store.snapshot();
  const value = read(store);
  expect(store.writes).toBe(0);
  expect(store.snapshot()).toEqual(before);
  return value;
}

const runs = 150;

describe("readers of local storage on generated texts", () => {
  it(
    "reads a recovery copy as a design with layers or as nothing",
    () =>
      check(
        fc.property(storedText, fc.boolean(), fc.oneof(fc.string(), anyJson), (doc, legacy, id) => {
          const record = JSON.stringify({
            savedAt: "2026-12-19T10:00:00.000Z",
            docJson: doc,
            savedDesignId: id,
          });
          const r = readFrom(legacy ? legacyDesignRecoveryKey : designRecoveryKey, record, readRecovery);
          if (r === null) return;
          expect(r.doc.objects.length).toBeGreaterThan(0);
          expect(r.savedDesignId === null || typeof r.savedDesignId === "string").toBe(true);
          expect(sizeOf(r)).toBeLessThanOrEqual(4 * record.length + 1024);
        }),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "reads any recovery record text as a design or nothing",
    () =>
      check(
        fc.property(
          storedRecordText({
            savedAt: "2026-12-19T10:00:00.000Z",
            docJson: '{"objects":[]}',
            savedDesignId: null,
          }),
          (text) => {
            const r = readFrom(designRecoveryKey, text, readRecovery);
            expect(r === null || r.doc.objects.length > 0).toBe(true);
          },
        ),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "reads brand colours as at most 24 named colours",
    () =>
      check(
        fc.property(
          fc.oneof(
            storedRecordText({ id: "c1", name: "Brand red", hex: "#ff0000" }),
            fc
              .array(
                fc.record({
                  id: fc.string(),
                  name: fc.string(),
                  hex: fc.constantFrom("#abc", "#A0B0C0", "red"),
                }),
                { maxLength: 40 },
              )
              .map((l) => JSON.stringify(l)),
          ),
          (text) => {
            const list = readFrom(brandColorsKey, text, readBrandColors);
            expect(list.length).toBeLessThanOrEqual(brandColorLimit);
            for (const c of list) {
              expect(c.hex).toMatch(hex);
              expect(c.name.length).toBeGreaterThan(0);
              expect(c.name.length).toBeLessThanOrEqual(40);
              expect(c.id.length).toBeLessThanOrEqual(80);
            }
          },
        ),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "reads the brush's recent colours as up to 6 distinct colours",
    () =>
      check(
        fc.property(
          fc.oneof(
            storedRecordText({ a: "#111111" }),
            fc
              .array(fc.oneof(fc.constantFrom("#abc", "#ABCDEF", " #123456 ", "nope"), anyJson), {
                maxLength: 30,
              })
              .map((l) => JSON.stringify(l)),
          ),
          (text) => {
            const list = readFrom(brushColorsKey, text, readRecentColors);
            expect(list.length).toBeGreaterThan(0);
            expect(list.length).toBeLessThanOrEqual(recentColorLimit);
            expect(new Set(list).size).toBe(list.length);
            for (const c of list) expect(c).toMatch(hex);
          },
        ),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "names the family a stored text style's font string was made with",
    () =>
      check(
        fc.property(
          fc.dictionary(fc.constantFrom("fontFamily", "weight", "italic", "fontSizeMm"), anyJson),
          fc.string(),
          (patch, junk) => {
            const style = mergeTextStyle(defaultTextStyle, patch);
            expect(familyOfFont(fontString(style, 12))).toBe(
              style.fontFamily.trim() === "" ? "" : style.fontFamily,
            );
            expect(typeof familyOfFont(junk)).toBe("string");
          },
        ),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "reads size grading as percentages within 25 to 200, or nothing",
    () =>
      check(
        fc.property(
          storedRecordText({ enabled: true, percents: { S: 95, M: 100, __proto__: 120, L: 1e308 } }),
          (text) => {
            const g = readSizeGrading(text);
            if (g === null) return;
            expect(typeof g.enabled).toBe("boolean");
            for (const v of Object.values(g.percents)) expect(isValidPercent(v)).toBe(true);
            expect(sizeOf(g)).toBeLessThanOrEqual(text.length + 64);
          },
        ),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "reads a film price as two prices of at least 0, or unknown",
    () =>
      check(
        fc.property(fc.oneof(storedRecordText({ perMetre: 12.5, perSheet: null }), anyJson), (stored) => {
          const p = readFilmPrice(stored);
          for (const v of [p.perMetre, p.perSheet])
            expect(v === null || (Number.isFinite(v) && v >= 0)).toBe(true);
        }),
        runs,
      ),
    propertyTimeout,
  );

  it(
    "hands back stored text and JSON as they are, or nothing for a store that fails",
    () =>
      check(
        fc.property(
          fc.oneof(storedRecordText({ a: 1 }), fc.constant(deepText)),
          fc.boolean(),
          (text, failing) => {
            const store = failing
              ? {
                  getItem: () => {
                    throw new Error("SecurityError");
                  },
                  setItem: () => {
                    throw new Error("QuotaExceededError");
                  },
                  removeItem: () => {},
                }
              : new WatchedStore({ k: text });
            expect(readText("k", store)).toBe(failing ? null : text);
            const value = readJson("k", store);
            if (failing) expect(value).toBeUndefined();
            else {
              let parsed: unknown;
              try {
                parsed = JSON.parse(text);
              } catch {
                parsed = undefined;
              }
              // The same kind of value: Vitest's deep comparison itself overflows on the deep one.
              expect([typeof value, Array.isArray(value)]).toEqual([typeof parsed, Array.isArray(parsed)]);
            }
          },
        ),
        runs,
      ),
    propertyTimeout,
  );
});
