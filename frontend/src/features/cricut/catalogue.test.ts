import { describe, expect, it } from "vitest";
import type { Evidence } from "./catalogue";
import {
  closingNote,
  machineById,
  machines,
  operations,
  quoteKindOf,
  retrievedOn,
  toolById,
  tools,
} from "./catalogue";

const allEvidence = (): [string, Evidence<unknown>][] => [
  ...machines.flatMap((m) => [
    ...operations.map((op) => [`${m.id} ${op}`, m.operations[op]] as [string, Evidence<unknown>]),
    ...(["tools", "matSizes", "matlessCutting", "printThenCut", "matMaxCut", "noMatMaxCut"] as const).map(
      (k) => [`${m.id} ${k}`, m[k]] as [string, Evidence<unknown>],
    ),
  ]),
  ...tools.map((t) => [t.id, t.compatibleMachines] as [string, Evidence<unknown>]),
];

describe("the machine catalogue", () => {
  it("lists the 15 machines and the 26 tools in order", () => {
    expect(machines.map((m) => m.model)).toEqual([
      "Joy",
      "Joy 2",
      "Joy Xtra",
      "Explore",
      "Explore One",
      "Explore Air",
      "Explore Air 2",
      "Explore 3",
      "Explore 4",
      "Explore 5",
      "Maker",
      "Maker 3",
      "Maker 4",
      "Maker 5",
      "Venture",
    ]);
    expect(tools).toHaveLength(26);
    expect(tools[0]?.id).toBe("cricut-fine-point-blade");
    expect(tools.at(-1)?.id).toBe("cricut-dual-tip-marker");
    expect(new Set(tools.map((t) => t.id)).size).toBe(26);
  });

  it.each([
    ["cricut-joy", { widthMm: 114.3, heightMm: 1219.2 }],
    ["cricut-venture", { widthMm: 609.6, heightMm: 3575.05 }],
    ["cricut-maker-5", { widthMm: 304.8, heightMm: 3657.6 }],
  ])("%s cuts without a mat up to its documented size", (id, size) => {
    const e = machineById(id)?.noMatMaxCut;
    expect(e?.state === "DOCUMENTED" && e.value).toEqual(size);
  });

  it("gives the Explore 3 no cut size on a mat, with the reason instead of the mat's size", () => {
    const e = machineById("cricut-explore-3")?.matMaxCut;
    expect(e?.state).toBe("UNKNOWN");
    expect(e?.state === "UNKNOWN" && e.why).toContain(
      "A mat's size is not its cut area, so none is assumed.",
    );
  });

  it("answers nothing for a model it does not know", () => {
    expect(machineById("cricut-explore-2")).toBeNull();
    expect(toolById("cricut-laser")).toBeNull();
  });

  it("keeps the scoring stylus out of the Maker 5 and names it for Maker 4 and older", () => {
    const maker5 = machineById("cricut-maker-5")?.tools;
    expect(maker5?.state === "DOCUMENTED" && maker5.value).not.toContain("cricut-scoring-stylus");
    const stylus = toolById("cricut-scoring-stylus")?.compatibleMachines;
    expect(stylus?.state === "DOCUMENTED" && stylus.value).toContain("cricut-maker-4");
    expect(stylus?.state === "DOCUMENTED" && stylus.value).not.toContain("cricut-maker-5");
  });

  it("ends every machine's notes with the closing sentence and keeps the Explore 5's conflict visible", () => {
    for (const m of machines) expect(m.notes.at(-1)).toBe(closingNote);
    expect(
      machineById("cricut-explore-5")?.notes.some((n) =>
        n.startsWith("CONFLICT between Cricut pages, left visible:"),
      ),
    ).toBe(true);
  });

  it("dates every documented value and labels its quote truthfully", () => {
    for (const [where, e] of allEvidence()) {
      if (e.state === "UNKNOWN") {
        expect(e.why, where).not.toBe("");
        continue;
      }
      expect(e.source.retrieved, where).toBe(retrievedOn);
      expect(e.source.url, where).toMatch(/^https:\/\//);
      if (e.source.quoteKind === "chart-cell")
        expect(e.source.quote.split(" | ").length, where).toBeGreaterThanOrEqual(3);
      else expect(e.source.quoteKind, where).toBe(quoteKindOf(e.source.quote));
    }
  });

  it.each([
    ["one passage", "verbatim"],
    ["first … second", "joined"],
    ["cell | cell", "joined"],
  ])("reads the kind of the quote %j as %s", (quote, kind) => {
    expect(quoteKindOf(quote)).toBe(kind);
  });

  it("fixes Print Then Cut off only on the Joy", () => {
    expect(
      machines.filter((m) => m.printThenCut.state === "DOCUMENTED" && !m.printThenCut.value).map((m) => m.id),
    ).toEqual(["cricut-joy"]);
  });
});
