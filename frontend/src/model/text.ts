/** "a", "a and b", "a, b and c": a list in running text. */
export function joinList(items: readonly string[]): string {
  if (items.length <= 1) return items[0] ?? "";
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

export const isPositive = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value > 0;

export const isFiniteNumber = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value);

/**
 * A value read from a file as `show` writes it (JSON.stringify, String), or "[…]" for one nested
 * deeper than writing it can go: both recurse into arrays, and a stored value may nest as deep as
 * JSON.parse reads.
 */
export function shown(value: unknown, show: (v: unknown) => string | undefined): string | undefined {
  try {
    return show(value);
  } catch {
    return "[…]";
  }
}
