// What the design benches draw: the same brush outlines, so their figures compare.

/** A closed brush outline of wobbling radius around a centre, in its own 20 mm source box. */
export function brushOutline(seed: number, points = 500): string {
  const out: string[] = [];
  for (let i = 0; i < points; i++) {
    const a = (i / points) * Math.PI * 2;
    const r = 7 + 2.5 * Math.sin(a * (3 + (seed % 5)) + seed);
    out.push(`${(10 + r * Math.cos(a)).toFixed(3)} ${(10 + r * Math.sin(a)).toFixed(3)}`);
  }
  return `M${out[0]} L${out.slice(1).join(" ")} Z`;
}
