import { describe, expect, it } from "vitest";
import {
  addResult,
  checkPrintWidth,
  designName,
  engineSize,
  layerSide,
  openAiPadding,
  printWidthRange,
  shirtDesignName,
  shapes,
  widthNote,
  type DesignResult,
} from "./engineMath";

describe("engine picture size", () => {
  const shape = (id: string) => shapes.find((s) => s.id === id)!;
  it.each([
    ["square", shape("SQUARE").w, shape("SQUARE").h, 1024, 1024],
    ["tall", shape("PORTRAIT").w, shape("PORTRAIT").h, 768, 1024],
    ["wide", shape("LANDSCAPE").w, shape("LANDSCAPE").h, 1024, 768],
    ["an edited 3000 × 1000 artwork", 3000, 1000, 1024, 336],
    ["a very thin strip is held at the smallest side", 5000, 100, 1024, 256],
    ["a small picture is scaled up", 20, 10, 1024, 512],
  ])("%s", (_, w, h, width, height) => {
    expect(engineSize(w, h)).toEqual({ width, height });
  });
  it.each([
    [0, 10],
    [10, -1],
    [NaN, 10],
  ])("refuses %s × %s", (w, h) => {
    expect(() => engineSize(w, h)).toThrow("The picture has no size.");
  });
});

describe("print width", () => {
  it("a 1024-pixel result prints from 11 to 361 mm, 254 mm at about 102 dpi", () => {
    expect(printWidthRange(1024)).toEqual({ min: 11, max: 361 });
    const ok = checkPrintWidth("254", 1024);
    expect(ok.ok && Math.round(ok.dpi)).toBe(102);
    expect(widthNote(1024, 254)).toMatch(/^10\.0 in wide at 102 dpi\. Largest at 72 dpi: 361 mm\./);
  });
  it("never goes below 10 mm", () => {
    expect(printWidthRange(256).min).toBe(10);
  });
  it.each(["", "  ", "9", "abc", "1e9", "400", "10.9", "361.5", "Infinity"])("refuses %j", (text) => {
    expect(checkPrintWidth(text, 1024)).toEqual({ ok: false, message: "Choose a width from 11 to 361 mm." });
  });
  it.each(["11", "361", " 200.5 "])("takes %j", (text) => {
    expect(checkPrintWidth(text, 1024).ok).toBe(true);
  });
});

describe("results of one session", () => {
  const made = (n: number): DesignResult => ({
    id: String(n),
    url: `blob:${n}`,
    png: new Uint8Array(),
    width: 1,
    height: 1,
    idea: `idea ${n}`,
  });
  it("keeps the newest eight, newest first, and hands back the dropped one", () => {
    let list: DesignResult[] = [];
    const dropped: DesignResult[] = [];
    for (let n = 1; n <= 9; n++) {
      const next = addResult(list, made(n));
      list = next.list;
      dropped.push(...next.dropped);
    }
    expect(list.map((r) => r.id)).toEqual(["9", "8", "7", "6", "5", "4", "3", "2"]);
    expect(dropped.map((r) => r.id)).toEqual(["1"]);
  });
});

describe("names and sizes of what is saved", () => {
  it.each([
    ["  a tiger  ", "AI a tiger"],
    ["x".repeat(50), `AI ${"x".repeat(40)}`],
    [`${"x".repeat(39)} yz`, `AI ${"x".repeat(39)}`],
  ])("design name of %j", (idea, name) => {
    expect(designName(idea)).toBe(name);
  });
  it.each([
    [355.6, 4200],
    [406.4, 4800],
    [200, 2363],
    [287, 3390],
    [25.4, 300],
    [25.5, 302],
  ])("%s mm is %s pixels at 300 dpi", (mm, px) => {
    expect(layerSide(mm)).toBe(px);
  });
  it("names a shirt design by the UTC minute", () => {
    expect(shirtDesignName(new Date(Date.UTC(2026, 0, 5, 7, 3, 59)))).toBe("Shirt design 2026-01-05 07:03");
  });
});

describe("padding for the OpenAI service", () => {
  it.each([
    [1024, 640, { width: 1024, height: 683, left: 0, top: 21 }],
    [640, 1024, { width: 683, height: 1024, left: 21, top: 0 }],
    [1024, 900, { width: 1024, height: 1024, left: 0, top: 62 }],
    [768, 512, { width: 768, height: 512, left: 0, top: 0 }],
  ])("%s × %s", (w, h, padded) => {
    expect(openAiPadding(w, h)).toEqual(padded);
  });
});
