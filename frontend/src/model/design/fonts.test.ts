import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import type { BuiltInFont, FontFile, FontPage } from "./fonts";
import {
  builtInFonts,
  createFontLoader,
  familyOfFont,
  fontAwareMeasurer,
  fontInstalled,
  missingFontText,
} from "./fonts";
import { fontString } from "./textLayout";

describe("the built-in fonts", () => {
  it("ship every family, each file matching the SHA-256 its entry records", () => {
    expect(new Set(builtInFonts.map((f) => f.family)).size).toBe(24);
    for (const f of builtInFonts) {
      expect(f.category).not.toBe("");
      expect(f.source).toMatch(/^npm @fontsource(-variable)?\/[a-z0-9-]+ \d+\.\d+\.\d+$/);
      expect(f.files.map((x) => x.file).some((x) => x.includes("-latin-"))).toBe(true);
      for (const file of f.files) {
        const path = fileURLToPath(new URL(`../../../node_modules/${file.file}`, import.meta.url));
        expect(createHash("sha256").update(readFileSync(path)).digest("hex"), file.file).toBe(file.sha256);
        expect(file.unicodeRange).toMatch(/^U\+[0-9A-F]/);
      }
    }
    expect(builtInFonts.filter((f) => f.variable).map((f) => f.family)).toEqual([
      "Caveat",
      "Dancing Script",
      "Orbitron",
    ]);
  });
});

describe("whether a family is installed", () => {
  // A computer with "Mono Only", which differs from the generic families only behind monospace.
  const m = {
    width: (font: string) =>
      font.includes('"Mono Only", monospace') ? 7 : font.includes("monospace") ? 5 : 3,
  };
  it.each([
    ["a family that changes one generic's width", "Mono Only", true],
    ["a family that changes nothing", "Not Here", false],
    ["an empty name", "", false],
    ["a blank name", "  ", false],
  ])("%s", (_, family, want) => expect(fontInstalled(m, family)).toBe(want));
});

/** A page whose face loads wait until the test lets them finish or fail. */
function slowPage() {
  const pending: { family: string; file: FontFile; settle: (ok: boolean) => void }[] = [];
  const page: FontPage = {
    loadFace: (family, file) =>
      new Promise<void>((resolve, reject) =>
        pending.push({ family, file, settle: (ok) => (ok ? resolve() : reject(new Error("network"))) }),
      ),
  };
  return { page, pending };
}
const two: BuiltInFont[] = [
  {
    family: "Rye",
    category: "Western",
    variable: false,
    source: "npm x 1.0.0",
    files: [
      { url: "/a", file: "a", unicodeRange: "U+0-FF", sha256: "" },
      { url: "/b", file: "b", unicodeRange: "U+100-2FF", sha256: "" },
    ],
  },
  { family: "Ghost", category: "Display", variable: false, source: "npm y 1.0.0", files: [] },
];

describe("loading a built-in font", () => {
  it("runs one load per family, all its faces, and tells listeners when it arrived", async () => {
    const { page, pending } = slowPage();
    const fonts = createFontLoader(page, two);
    const arrived: string[] = [];
    fonts.onLoaded((f) => arrived.push(f));
    const a = fonts.load("Rye");
    const b = fonts.load("Rye");
    expect(a).toBe(b);
    expect(pending.map((p) => p.file.url)).toEqual(["/a", "/b"]);
    expect(fonts.loading("Rye")).toBe(true);
    for (const p of pending) p.settle(true);
    await a;
    expect(fonts.loading("Rye")).toBe(false);
    expect(arrived).toEqual(["Rye"]);
    await fonts.load("Rye");
    expect(pending).toHaveLength(2);
  });

  it("forgets a failed load so that the next use tries again", async () => {
    const { page, pending } = slowPage();
    const fonts = createFontLoader(page, two);
    const first = fonts.load("Rye");
    pending[0]!.settle(false);
    await expect(first).rejects.toThrow("network");
    expect(fonts.loading("Rye")).toBe(false);
    const again = fonts.load("Rye");
    expect(again).not.toBe(first);
    expect(pending).toHaveLength(4);
  });

  it.each([["a built-in family without its file", "Ghost", missingFontText("Ghost")]])(
    "fails for %s",
    async (_, family, text) => {
      await expect(createFontLoader(slowPage().page, two).load(family)).rejects.toThrow(text);
      expect(text).toBe("The font “Ghost” is missing from this build.");
    },
  );

  it("needs nothing for a family that is not built in", async () => {
    const { page, pending } = slowPage();
    await createFontLoader(page, two).load("Helvetica");
    expect(pending).toHaveLength(0);
  });
});

describe("measuring while a font loads", () => {
  it("keeps no measure taken with the stand-in, and measures again once the face arrives", async () => {
    const { page, pending } = slowPage();
    const fonts = createFontLoader(page, two);
    let faceIn = false;
    let raw = 0;
    const changed: string[] = [];
    const m = fontAwareMeasurer(
      {
        width: () => (raw++, faceIn ? 20 : 10),
        ascent: () => 1,
      },
      fonts,
      familyOfFont,
      (f) => changed.push(f),
    );
    const font = fontString({ fontFamily: "Rye", weight: 400, italic: false }, 12);
    expect(m.width(font, "Hi")).toBe(10);
    expect(m.width(font, "Hi")).toBe(10);
    expect(raw).toBe(2);
    faceIn = true;
    for (const p of pending) p.settle(true);
    await fonts.load("Rye");
    expect(changed).toEqual(["Rye"]);
    expect(m.width(font, "Hi")).toBe(20);
    expect(m.width(font, "Hi")).toBe(20);
    expect(raw).toBe(3);
    m.stop();
  });

  it.each([
    ['400 12px "Rye", sans-serif', "Rye"],
    ['italic 700 3px "A \\"B\\"", sans-serif', 'A "B"'],
    ["400 12px sans-serif", ""],
  ])("reads the family of %s", (font, family) => expect(familyOfFont(font)).toBe(family));
});
