import { describe, expect, it } from "vitest";
import type { FlattenPlan } from "../../model/design/flatten";
import { createFontLoader } from "../../model/design/fonts";
import { filterPixels } from "./flattenDraw";
import { loadInputs } from "./flattenRender";

const run = (rgba: number[], filter: string) => {
  const data = new Uint8ClampedArray(rgba);
  filterPixels(data, filter);
  return [...data];
};

describe("the filter's own pixel rules, for a web engine without the context's filter", () => {
  it.each([
    [
      "leaves a pixel alone at 100 %",
      [200, 100, 50, 255],
      "brightness(100%) contrast(100%) saturate(100%)",
      [200, 100, 50, 255],
    ],
    [
      "multiplies by the brightness, clamped",
      [200, 100, 50, 255],
      "brightness(150%) contrast(100%) saturate(100%)",
      [255, 150, 75, 255],
    ],
    [
      "takes black at brightness 0",
      [0, 200, 0, 255],
      "brightness(0%) contrast(100%) saturate(100%)",
      [0, 0, 0, 255],
    ],
    // v × c + 127.5 × (1 − c): 100 × 2 − 127.5 = 72.5 (stored to the even 72), 200 × 2 − 127.5 → 255.
    [
      "stretches about the middle for contrast",
      [100, 200, 128, 255],
      "brightness(100%) contrast(200%) saturate(100%)",
      [72, 255, 128, 255],
    ],
    [
      "greys with the luminance weights at saturation 0",
      [255, 0, 0, 255],
      "brightness(100%) contrast(100%) saturate(0%)",
      [54, 54, 54, 255],
    ],
    [
      "leaves transparent pixels as they are",
      [10, 20, 30, 0],
      "brightness(0%) contrast(100%) saturate(100%)",
      [10, 20, 30, 0],
    ],
  ])("%s", (_, rgba, filter, want) => expect(run(rgba, filter)).toEqual(want));

  it.each(["blur(2px)", "brightness(50%)", "brightness(50%) contrast(1) saturate(100%)", "url(#x)"])(
    "refuses %s",
    (filter) =>
      expect(() => run([0, 0, 0, 255], filter)).toThrow(
        `This window's web engine cannot apply the filter "${filter}" to the print file.`,
      ),
  );
});

describe("the flatten's pictures and fonts", () => {
  const deferred = <T>() => {
    let resolve!: (v: T) => void;
    let reject!: (e: Error) => void;
    const promise = new Promise<T>((res, rej) => {
      resolve = res;
      reject = rej;
    });
    return { promise, resolve, reject };
  };
  const ops = (...items: ({ image: string } | { text: string })[]) =>
    items.map((i) =>
      "image" in i ? { kind: "image", artworkId: i.image } : { kind: "text", style: { fontFamily: i.text } },
    ) as unknown as FlattenPlan["ops"];

  /** Artworks whose loads the test settles itself, in the order it chooses; fonts from the real loader. */
  function setUp(ids: string[]) {
    const pending = new Map(ids.map((id) => [id, deferred<CanvasImageSource | null>()]));
    const asked: string[] = [];
    const faces: string[] = [];
    const font = deferred<void>();
    const deps = {
      loadArtwork(id: string) {
        asked.push(id);
        return pending.get(id)!.promise;
      },
      fonts: createFontLoader({
        loadFace(family) {
          faces.push(family);
          return font.promise;
        },
      }),
    };
    return { pending, asked, faces, font, deps };
  }

  it("asks for each artwork and family once, all at the start, and keeps every picture", async () => {
    const t = setUp(["a", "b"]);
    const result = loadInputs(
      { ops: ops({ image: "a" }, { image: "b" }, { image: "a" }, { text: "Lobster" }, { text: "Lobster" }) },
      t.deps,
    );
    expect(t.asked).toEqual(["a", "b"]);
    expect(new Set(t.faces)).toEqual(new Set(["Lobster"]));
    const [a, b] = [{ tag: "a" }, { tag: "b" }] as unknown as CanvasImageSource[];
    t.pending.get("b")!.resolve(b!);
    t.pending.get("a")!.resolve(a!);
    t.font.resolve();
    expect([...(await result)]).toEqual([
      ["a", a],
      ["b", b],
    ]);
  });

  it.each([
    ["the later artwork fails first", ["b", "a"], "artwork a failed"],
    ["the earlier artwork fails first", ["a", "b"], "artwork a failed"],
  ])("answers with the first failure in the plan's order when %s", async (_, order, message) => {
    const t = setUp(["a", "b"]);
    const result = loadInputs({ ops: ops({ image: "a" }, { image: "b" }, { text: "Lobster" }) }, t.deps);
    for (const id of order) t.pending.get(id)!.reject(new Error(`artwork ${id} failed`));
    t.font.reject(new Error("the face failed"));
    await expect(result).rejects.toThrow(message);
  });

  it("fails with the font's error once the pictures have arrived", async () => {
    const t = setUp(["a"]);
    const result = loadInputs({ ops: ops({ text: "Lobster" }, { image: "a" }) }, t.deps);
    t.font.reject(new Error("the face failed"));
    t.pending.get("a")!.resolve(null);
    await expect(result).rejects.toThrow("the face failed");
  });
});
