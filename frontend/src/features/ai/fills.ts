// The four fill pictures built into the studio, drawn from a few lines of arithmetic so they need
// no files: smooth enough to cover a shirt evenly, varied enough not to look flat.
import type { Rgba } from "./rescueImage";

export const fillNames = ["Ocean", "Sky", "Sand", "Galaxy"] as const;
export type FillName = (typeof fillNames)[number];

const mix = (a: number[], b: number[], t: number) => a.map((v, i) => Math.round(v + (b[i]! - v) * t));

export function builtInFill(name: FillName, width: number, height: number): Rgba {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const u = x / width;
      const v = y / height;
      let c: number[];
      if (name === "Ocean") {
        const wave = 0.5 + 0.5 * Math.sin(u * 18 + Math.sin(v * 9) * 2 + v * 30);
        c = mix([8, 60, 130], [30, 150, 200], 0.6 * v + 0.4 * wave);
      } else if (name === "Sky") {
        const cloud = Math.max(0, Math.sin(u * 11 + v * 3) * Math.sin(v * 13 - u * 4));
        c = mix(mix([40, 110, 210], [150, 200, 245], v), [250, 250, 252], cloud * 0.8);
      } else if (name === "Sand") {
        const ripple = 0.5 + 0.5 * Math.sin(v * 60 + Math.sin(u * 7) * 3);
        c = mix([200, 160, 100], [235, 205, 150], ripple);
      } else {
        const star = (x * 7919 + y * 104729) % 997 === 0 ? 1 : 0;
        const cloud = 0.5 + 0.5 * Math.sin(u * 6 + Math.sin(v * 5) * 3);
        c = star ? [255, 255, 240] : mix([12, 8, 40], [90, 30, 120], cloud * 0.7);
      }
      data.set([c[0]!, c[1]!, c[2]!, 255], (y * width + x) * 4);
    }
  return { width, height, data };
}
