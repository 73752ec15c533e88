import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { designText, storedDesign, storedText } from "../../testing/designFuzz";
import { check, propertyTimeout, sizeOf } from "../../testing/fuzz";
import type { Group, Layer } from "./document";
import { repairGroups } from "./document";
import { readDesign, writeDesign } from "./savedForm";

const refusals: Record<string, RegExp> = {
  NOT_JSON: /^This saved design could not be read — the stored text is not valid JSON\./,
  NOT_A_DESIGN: /^This saved design could not be read — it does not have the shape of a design/,
  UNSUPPORTED_VERSION:
    /^This design was saved by a newer version of Quorvex \(format .+; this build reads 3\)\./,
  BAD_LAYER: /^This saved design contains a layer that could not be read, so nothing was opened\./,
  BAD_GROUP: /^This saved design has a layer group that could not be read, so nothing was opened\./,
};

// The group rules as they were first written, walking each chain afresh: the reader's linear walks
// must give what these give.
function repairedAsWritten(groups: readonly Group[]): Group[] {
  const seen = new Set<string>();
  const list = groups
    .filter((g) => (seen.has(g.id) ? false : (seen.add(g.id), true)))
    .map((g) => (g.parentId !== null && !seen.has(g.parentId) ? { ...g, parentId: null } : g));
  const byId = new Map(list.map((g) => [g.id, g]));
  list.forEach((g, i) => {
    const visited = new Set<string>();
    let at = g.parentId;
    while (at !== null && !visited.has(at)) {
      if (at === g.id) {
        list[i] = { ...g, parentId: null };
        byId.set(g.id, list[i]!);
        break;
      }
      visited.add(at);
      at = byId.get(at)?.parentId ?? null;
    }
  });
  return list;
}
function orderAsWritten(objects: Layer[], groups: Group[]): string[] {
  const top = new Map<string, number>();
  objects.forEach((o, i) => {
    let at: string | null = o.groupId ?? null;
    while (at !== null) {
      top.set(at, Math.max(top.get(at) ?? -1, i));
      at = groups.find((g) => g.id === at)?.parentId ?? null;
    }
  });
  const out: string[] = [];
  const walk = (parent: string | null) => {
    const items: { height: number; layer?: Layer; group?: string }[] = [];
    objects.forEach((o, i) => (o.groupId ?? null) === parent && items.push({ height: i, layer: o }));
    for (const g of groups)
      if (g.parentId === parent) items.push({ height: top.get(g.id) ?? -1, group: g.id });
    for (const item of items.sort((a, b) => a.height - b.height))
      if (item.layer) out.push(item.layer.id);
      else walk(item.group!);
  };
  walk(null);
  return out;
}

describe("the saved-design reader on generated texts", () => {
  it(
    "reads or refuses every text with its code's message, never throwing, within a bound of its size",
    () =>
      check(
        fc.property(storedText, (text) => {
          const r = readDesign(text);
          if (!r.ok) {
            expect(r.message).toMatch(refusals[r.code]!);
            return;
          }
          expect(sizeOf(r.doc)).toBeLessThanOrEqual(4 * text.length + 1024);
          // What was read can be written and reads back as itself.
          const again = readDesign(writeDesign(r.doc));
          expect(again.ok && again.doc).toEqual(r.doc);
          expect(new Set(r.doc.objects.map((o) => o.id)).size).toBe(r.doc.objects.length);
        }),
        200,
      ),
    propertyTimeout,
  );

  it(
    "orders the layers and repairs the groups as the rules first written do",
    () =>
      check(
        fc.property(storedDesign, (design) => {
          const r = readDesign(designText(design));
          if (!r.ok || !r.doc.groups) return;
          const stored = design as { groups: Group[] };
          expect(repairGroups(stored.groups.map((g) => ({ ...g })))).toEqual(
            repairedAsWritten(stored.groups),
          );
          const layers = r.doc.objects;
          expect(layers.map((o) => o.id)).toEqual(orderAsWritten(layers, r.doc.groups));
        }),
        200,
      ),
    propertyTimeout,
  );
});

describe("designs the property runs found", () => {
  const placement = { xMm: 1, yMm: 2, widthMm: 30, heightMm: 40 };
  const image = (id: string, groupId?: string) => ({
    kind: "image",
    id,
    placement,
    artworkId: "art",
    ...(groupId !== undefined && { groupId }),
  });
  const chain = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ id: `g${i}`, name: "", parentId: i ? `g${i - 1}` : null }));

  // Read, it could not be written: every save, recovery copy and unsaved-changes check threw.
  it("refuses a text layer whose style nests deeper than it can be written back", () => {
    const deep = "[".repeat(50_000) + "]".repeat(50_000);
    const text = `{"objects":[{"kind":"text","id":"t","placement":{"xMm":0,"yMm":0,"widthMm":1,"heightMm":1},"text":"Hi","style":{"x":${deep}}}]}`;
    expect(readDesign(text)).toMatchObject({ ok: false, code: "BAD_LAYER" });
  });

  // These took the square of their size (seconds at a megabyte), and the deep chain threw from a
  // reader that never throws.
  it("gives 20,000 layers of one id the suffixes -2 on, in order", () => {
    const r = readDesign(JSON.stringify({ objects: Array.from({ length: 20_000 }, () => image("a")) }));
    if (!r.ok) throw new Error(r.message);
    expect(r.doc.objects.slice(0, 3).map((o) => o.id)).toEqual(["a", "a-2", "a-3"]);
    expect(r.doc.objects[19_999]!.id).toBe("a-20000");
  });

  it("skips a suffix another layer holds", () => {
    const r = readDesign(JSON.stringify({ objects: [image("a"), image("a"), image("a-3"), image("a")] }));
    expect(r.ok && r.doc.objects.map((o) => o.id)).toEqual(["a", "a-2", "a-3", "a-4"]);
  });

  it("reads groups nested 20,000 deep around a layer in each", () => {
    const groups = chain(20_000);
    const objects = groups.map((g, i) => image(`l${i}`, g.id));
    const r = readDesign(JSON.stringify({ objects, groups }));
    if (!r.ok) throw new Error(r.message);
    expect(r.doc.objects.map((o) => o.id)).toEqual(objects.map((o) => o.id));
    expect(r.doc.groups).toHaveLength(20_000);
  });

  it("breaks a circle of 20,000 groups at the first in the list", () => {
    const groups = chain(20_000);
    groups[0]!.parentId = "g19999";
    const r = readDesign(JSON.stringify({ objects: [image("x", "g19999")], groups }));
    if (!r.ok) throw new Error(r.message);
    expect(r.doc.groups!.filter((g) => g.parentId === null).map((g) => g.id)).toEqual(["g0"]);
  });
});
