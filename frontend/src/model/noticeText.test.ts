import { describe, expect, it } from "vitest";
import { noticePieces, shortenNotice, splitNotice } from "./noticeText";

const words = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");

describe("notice text", () => {
  it.each([
    ["a short text is all summary", "Export failed: disk full.", "Export failed: disk full.", null],
    ["line ends are normalised and the text trimmed", "  Saved.\r\n\r\nIn /tmp/x  ", "Saved.", "In /tmp/x"],
  ])("%s", (_, text, summary, details) => {
    expect(splitNotice(text)).toEqual({ summary, details });
  });

  it("a long text keeps its first sentence as the summary and all of it as details", () => {
    const text = `Export failed: the folder is read-only. ${words(60)}`;
    expect(splitNotice(text)).toEqual({ summary: "Export failed: the folder is read-only.", details: text });
  });

  it("a first sentence ending after character 180 is cut at a word with an ellipsis", () => {
    const text = `${words(40)}.`;
    const { summary, details } = splitNotice(text);
    expect(summary.endsWith("…")).toBe(true);
    expect(summary.length).toBeLessThanOrEqual(181);
    expect(summary.slice(0, -1)).toBe(text.slice(0, summary.length - 1));
    expect(text[summary.length - 1]).toBe(" ");
    expect(details).toBe(text);
  });

  it("a text without spaces is cut at the limit", () => {
    expect(shortenNotice("x".repeat(300))).toBe(`${"x".repeat(180)}…`);
  });

  it("a summary before a blank line longer than the limit is shortened and details are the whole text", () => {
    const text = `${words(50)}\n\nmore`;
    const out = splitNotice(text);
    expect(out.details).toBe(text);
    expect(out.summary.endsWith("…")).toBe(true);
  });

  it("a full stop inside a number or a path does not end the sentence", () => {
    expect(shortenNotice(`Wrote 1.5 MB to /tmp/a.prn and ${words(60)}`).endsWith("…")).toBe(true);
  });

  it("marks times and sized figures", () => {
    expect(noticePieces("At 10:42 PM: 1,200 × 800 px at 360 dpi, 2.5 mm.")).toEqual([
      { text: "At " },
      { text: "10:42 PM", figure: true },
      { text: ": " },
      { text: "1,200 × 800", figure: true, unit: "px" },
      { text: " at " },
      { text: "360", figure: true, unit: "dpi" },
      { text: ", " },
      { text: "2.5", figure: true, unit: "mm" },
      { text: "." },
    ]);
  });
});
