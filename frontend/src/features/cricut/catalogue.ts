// The Cricut machines and tools the Cut Studio knows, each value with its evidence: the maker's page
// it was read from (with the date read and the passage relied on) or "unknown" with the reason. No
// page can be copied from here, so every documented value is recorded as a cell of Cricut's
// comparison chart written as "row | machine | cell" — never as a verbatim passage.

export type QuoteKind = "verbatim" | "joined" | "chart-cell";
export type Source = { url: string; retrieved: string; quote: string; quoteKind: QuoteKind };
export type Documented<T> = { state: "DOCUMENTED"; value: T; source: Source };
export type Unknown = { state: "UNKNOWN"; why: string };
export type Evidence<T> = Documented<T> | Unknown;

export type Operation =
  "basic-cut" | "draw" | "foil" | "score" | "engrave" | "deboss" | "perforate" | "print";
export const operations: readonly Operation[] = [
  "basic-cut",
  "draw",
  "foil",
  "score",
  "engrave",
  "deboss",
  "perforate",
  "print",
];

export type Size = { widthMm: number; heightMm: number };
export type Series = "Joy" | "Explore" | "Maker" | "Venture";

export type MachineProfile = {
  id: string;
  manufacturer: string;
  model: string;
  series: Series;
  operations: Record<Operation, Evidence<boolean>>;
  tools: Evidence<string[]>;
  matSizes: Evidence<Size[]>;
  matlessCutting: Evidence<boolean>;
  printThenCut: Evidence<boolean>;
  matMaxCut: Evidence<Size>;
  noMatMaxCut: Evidence<Size>;
  controlApp: string;
  notes: string[];
};

export type ToolProfile = {
  id: string;
  manufacturer: string;
  name: string;
  operation: Operation;
  compatibleMachines: Evidence<string[]>;
  notes: string[];
};

/** The heat-transfer material kinds: cut mirrored. */
export const heatTransferKinds = ["HTV", "GLITTER_HTV", "FLOCK"] as const;

/** The date every page of this catalogue was read. */
export const retrievedOn = "2026-09-28";
const chartUrl = "https://cricut.com/en-us/cutting-machines/compare-machines";
const toolsUrl = "https://help.cricut.com/hc/en-us/articles/tool-compatibility";

/** A value nobody documents, with the reason. */
export const unknownValue = (why: string): Unknown => ({ state: "UNKNOWN", why });

/** The kind of a quote that was not taken from a chart: several passages joined, or one copied. */
export const quoteKindOf = (quote: string): QuoteKind =>
  quote.includes(" … ") || quote.includes(" | ") ? "joined" : "verbatim";

const cell = <T>(value: T, url: string, ...parts: string[]): Documented<T> => ({
  state: "DOCUMENTED",
  value,
  source: { url, retrieved: retrievedOn, quote: parts.join(" | "), quoteKind: "chart-cell" },
});

const inch = (v: number) => Math.round(v * 25.4 * 1000) / 1000;
const foot = (v: number) => Math.round(v * 304.8 * 1000) / 1000;
const sizeIn = (w: number, h: number): Size => ({ widthMm: inch(w), heightMm: inch(h) });

/** The size as the maker writes it, for the chart cell. */
type SizeText = { size: Size; text: string };
const inches = (w: number, h: number): SizeText => ({ size: sizeIn(w, h), text: `${w} in x ${h} in` });
const inchByFeet = (w: number, ft: number): SizeText => ({
  size: { widthMm: inch(w), heightMm: foot(ft) },
  text: `${w} in x ${ft} ft`,
});

const operationRow: Record<Operation, string> = {
  "basic-cut": "Cut",
  draw: "Write & Draw",
  foil: "Foil",
  score: "Score",
  engrave: "Engrave",
  deboss: "Deboss",
  perforate: "Perforate",
  print: "Print Then Cut",
};

export const closingNote =
  "No cut pressure, blade depth or speed is recorded: Cricut Design Space chooses those from its material settings.";
export const conflictPrefix = "CONFLICT between Cricut pages, left visible:";

const explore: Operation[] = ["basic-cut", "draw", "score", "foil", "print"];
const allEight = [...operations];

const explorePens =
  "Pens: Cricut Pens & Markers with the universal symbol or labelled for Explore, Maker or Venture fit.";

const toolSets: Record<string, string[]> = {
  explore: [
    "cricut-premium-fine-point-blade",
    "cricut-deep-point-blade",
    "cricut-bonded-fabric-blade",
    "cricut-foil-transfer-tool",
    "cricut-scoring-stylus",
  ],
  explore5: [
    "cricut-premium-fine-point-cutting-tool",
    "cricut-deep-cutting-tool",
    "cricut-scoring-tool",
    "cricut-foil-transfer-tool",
    "cricut-premium-fine-point-blade",
    "cricut-deep-point-blade",
    "cricut-bonded-fabric-blade",
  ],
  maker: [
    "cricut-premium-fine-point-blade",
    "cricut-deep-point-blade",
    "cricut-bonded-fabric-blade",
    "cricut-rotary-blade",
    "cricut-knife-blade",
    "cricut-scoring-wheel",
    "cricut-debossing-tip",
    "cricut-engraving-tip",
    "cricut-perforation-blade",
    "cricut-wavy-blade",
    "cricut-foil-transfer-tool",
    "cricut-scoring-stylus",
  ],
  maker5: [
    "cricut-premium-fine-point-cutting-tool",
    "cricut-deep-cutting-tool",
    "cricut-scoring-tool",
    "cricut-engraving-tool",
    "cricut-foil-transfer-tool",
    "cricut-premium-fine-point-blade",
    "cricut-deep-point-blade",
    "cricut-bonded-fabric-blade",
    "cricut-rotary-blade",
    "cricut-knife-blade",
  ],
  venture: [
    "cricut-performance-fine-point-blade",
    "cricut-deep-point-blade",
    "cricut-bonded-fabric-blade",
    "cricut-foil-transfer-tool",
    "cricut-scoring-stylus",
  ],
  joy: ["cricut-joy-blade", "cricut-joy-foil-transfer-tool"],
  joy2: [
    "cricut-joy-2-premium-fine-point-cutting-tool",
    "cricut-joy-2-scoring-tool",
    "cricut-joy-foil-transfer-tool",
  ],
  joyXtra: ["cricut-joy-pens", "cricut-joy-blade", "cricut-joy-foil-transfer-tool"],
};

type Row = {
  id: string;
  model: string;
  series: Series;
  ops: Operation[];
  tools: string;
  mats: SizeText[];
  noMat: boolean;
  ptc: boolean;
  onMat: SizeText | string;
  withoutMat: SizeText | string;
  notes: string[];
};

const noMatFreeWhy =
  "Cricut documents this model as not cutting its mat-free Smart Materials without a mat, so no cut length without a mat is given.";
const matIsNotCutArea =
  "No page read states the largest cut on a mat for this model. A mat's size is not its cut area, so none is assumed.";
const olderMatless =
  "Cricut warns that cutting mat-free materials without a mat on older machines is at the user's own risk.";
const ptcOlder =
  "Print Then Cut on this model is limited to white, matte, non-glossy printable media; the printable area is smaller than on newer models.";
const bluetooth = "Cutting from a phone or tablet needs Cricut's wireless Bluetooth adapter on this model.";
const rollWidth = "Smart Materials rolls are 13 in wide; 11.7 in of that width is cuttable.";

const exploreRow = (id: string, model: string, notes: string[]): Row => ({
  id,
  model,
  series: "Explore",
  ops: explore,
  tools: "explore",
  mats: [inches(12, 12), inches(12, 24)],
  noMat: false,
  ptc: true,
  onMat: inches(11.5, 23.5),
  withoutMat: noMatFreeWhy,
  notes: [olderMatless, ptcOlder, ...notes, explorePens],
});

const rows: Row[] = [
  {
    id: "cricut-joy",
    model: "Joy",
    series: "Joy",
    ops: ["basic-cut", "draw", "foil"],
    tools: "joy",
    mats: [inches(4.5, 6.5), inches(4.5, 12)],
    noMat: true,
    ptc: false,
    onMat: inches(4.25, 11.75),
    withoutMat: inchByFeet(4.5, 4),
    notes: ["Pens: only Cricut Joy Pens & Markers and pens with the universal symbol fit."],
  },
  {
    id: "cricut-joy-2",
    model: "Joy 2",
    series: "Joy",
    ops: ["basic-cut", "draw", "foil", "score", "print"],
    tools: "joy2",
    mats: [inches(4.5, 6.5), inches(4.5, 12)],
    noMat: true,
    ptc: true,
    onMat: inches(4.25, 11.75),
    withoutMat: inchByFeet(4.5, 4),
    notes: ["Pens: Cricut Joy Pens & Markers, pens with the universal symbol and the Dual-Tip Marker fit."],
  },
  {
    id: "cricut-joy-xtra",
    model: "Joy Xtra",
    series: "Joy",
    ops: ["basic-cut", "draw", "foil", "print"],
    tools: "joyXtra",
    mats: [inches(8.5, 12)],
    noMat: true,
    ptc: true,
    onMat: inches(8.25, 11.75),
    withoutMat: inches(8.5, 48),
    notes: ["Pens: only Cricut Joy Pens & Markers and pens with the universal symbol fit."],
  },
  exploreRow("cricut-explore", "Explore", [bluetooth]),
  exploreRow("cricut-explore-one", "Explore One", [
    bluetooth,
    "The Explore One has a single tool clamp: drawing or scoring and cutting run one after the other, with a tool change between them.",
  ]),
  exploreRow("cricut-explore-air", "Explore Air", []),
  exploreRow("cricut-explore-air-2", "Explore Air 2", []),
  ...(["3", "4"] as const).map((n): Row => ({
    id: `cricut-explore-${n}`,
    model: `Explore ${n}`,
    series: "Explore",
    ops: explore,
    tools: "explore",
    mats: [inches(12, 12), inches(12, 24)],
    noMat: true,
    ptc: true,
    onMat: matIsNotCutArea,
    withoutMat: inchByFeet(11.7, 12),
    notes: [rollWidth, explorePens],
  })),
  {
    id: "cricut-explore-5",
    model: "Explore 5",
    series: "Explore",
    ops: explore,
    tools: "explore5",
    mats: [inches(12, 12), inches(12, 24)],
    noMat: true,
    ptc: true,
    onMat: matIsNotCutArea,
    withoutMat: inchByFeet(11.7, 12),
    notes: [
      rollWidth,
      `${conflictPrefix} one page gives the largest mat-free cut as 11.7 in wide, another as 12 in wide; the smaller figure, 11.7 in, is used.`,
      "Pens: Cricut Pens & Markers with the universal symbol and the Dual-Tip Marker fit.",
    ],
  },
  {
    id: "cricut-maker",
    model: "Maker",
    series: "Maker",
    ops: allEight,
    tools: "maker",
    mats: [inches(12, 12), inches(12, 24)],
    noMat: false,
    ptc: true,
    onMat: inches(11.5, 23.5),
    withoutMat: noMatFreeWhy,
    notes: [olderMatless, explorePens],
  },
  ...(["3", "4"] as const).map((n): Row => ({
    id: `cricut-maker-${n}`,
    model: `Maker ${n}`,
    series: "Maker",
    ops: allEight,
    tools: "maker",
    mats: [inches(12, 12), inches(12, 24)],
    noMat: true,
    ptc: true,
    onMat: inches(11.5, 23.5),
    withoutMat: inchByFeet(11.7, 12),
    notes: [rollWidth, explorePens],
  })),
  {
    id: "cricut-maker-5",
    model: "Maker 5",
    series: "Maker",
    ops: allEight,
    tools: "maker5",
    mats: [inches(12, 12), inches(12, 24)],
    noMat: true,
    ptc: true,
    onMat: inches(11.5, 23.5),
    withoutMat: inchByFeet(12, 12),
    notes: [
      "The Maker 5's tool list does not include the Scoring Stylus, and the stylus's own page names Maker 4 and older only; the Maker 5 scores with the one-piece Scoring Tool or the Scoring Wheel.",
      "Pens: Cricut Pens & Markers with the universal symbol and the Dual-Tip Marker fit.",
    ],
  },
  {
    id: "cricut-venture",
    model: "Venture",
    series: "Venture",
    ops: explore,
    tools: "venture",
    mats: [inches(24, 12), inches(24, 28)],
    noMat: true,
    ptc: true,
    onMat: inches(23.5, 27.5),
    withoutMat: inches(24, 140.75),
    notes: [explorePens],
  },
];

const yesNo = (v: boolean) => (v ? "Yes" : "No");

function machineOf(row: Row): MachineProfile {
  const name = `Cricut ${row.model}`;
  const chart = <T>(value: T, rowLabel: string, cellText: string) =>
    cell(value, chartUrl, rowLabel, name, cellText);
  const size = (v: SizeText | string, rowLabel: string): Evidence<Size> =>
    typeof v === "string" ? unknownValue(v) : chart(v.size, rowLabel, v.text);
  const ops = Object.fromEntries(
    operations.map((op) => {
      const on = row.ops.includes(op);
      return [op, chart(on, operationRow[op], yesNo(on))];
    }),
  ) as Record<Operation, Evidence<boolean>>;
  const toolIds = toolSets[row.tools] ?? [];
  return {
    id: row.id,
    manufacturer: "Cricut",
    model: row.model,
    series: row.series,
    operations: ops,
    tools: cell(toolIds, toolsUrl, "Compatible tools", name, toolIds.map((id) => toolNameOf(id)).join(", ")),
    matSizes: chart(
      row.mats.map((m) => m.size),
      "Mat sizes",
      row.mats.map((m) => m.text).join(", "),
    ),
    matlessCutting: chart(row.noMat, "Cuts Smart Materials without a mat", yesNo(row.noMat)),
    printThenCut: chart(row.ptc, "Print Then Cut", yesNo(row.ptc)),
    matMaxCut: size(row.onMat, "Max cut size on a mat"),
    noMatMaxCut: size(row.withoutMat, "Max cut length, Smart Materials"),
    controlApp: "Cricut Design Space",
    notes: [...row.notes, closingNote],
  };
}

const familyNote =
  "Cricut states compatibility for a machine family; it is applied to every profile of that family in this catalogue.";

const allMaker = ["cricut-maker", "cricut-maker-3", "cricut-maker-4", "cricut-maker-5"];
const allExplore = [
  "cricut-explore",
  "cricut-explore-one",
  "cricut-explore-air",
  "cricut-explore-air-2",
  "cricut-explore-3",
  "cricut-explore-4",
  "cricut-explore-5",
];
const joys = ["cricut-joy", "cricut-joy-2", "cricut-joy-xtra"];
const venture = ["cricut-venture"];
const upTo4 = (ids: string[]) => ids.filter((id) => !id.endsWith("-5"));

type ToolRow = [
  id: string,
  name: string,
  operation: Operation,
  machines: string[] | string,
  family: boolean,
  hint?: string,
];

const toolRows: ToolRow[] = [
  [
    "cricut-fine-point-blade",
    "Fine-Point Blade + Housing (silver)",
    "basic-cut",
    "No Cricut page read gives a machine list for the standard Fine-Point Blade.",
    false,
  ],
  [
    "cricut-premium-fine-point-blade",
    "Premium Fine-Point Blade + Housing (gold)",
    "basic-cut",
    [...allMaker, ...allExplore],
    true,
    "Sits in clamp B in its own housing.",
  ],
  [
    "cricut-premium-fine-point-cutting-tool",
    "Premium Fine-Point Cutting Tool (one-piece)",
    "basic-cut",
    [...allMaker, ...allExplore],
    true,
  ],
  [
    "cricut-deep-point-blade",
    "Deep-Point Blade + Housing (black)",
    "basic-cut",
    [...allMaker, ...allExplore, ...venture],
    true,
    "Use a StrongGrip mat for thick materials.",
  ],
  [
    "cricut-deep-cutting-tool",
    "Deep Cutting Tool (one-piece)",
    "basic-cut",
    [...allMaker, ...allExplore],
    true,
  ],
  [
    "cricut-bonded-fabric-blade",
    "Bonded-Fabric Blade + Housing (pink)",
    "basic-cut",
    [...allMaker, ...allExplore, ...venture],
    true,
    "Fabric must be bonded with a backer; use a FabricGrip mat.",
  ],
  [
    "cricut-performance-fine-point-blade",
    "Performance Fine-Point Blade (white)",
    "basic-cut",
    venture,
    false,
  ],
  [
    "cricut-rotary-blade",
    "Rotary Blade + Drive Housing",
    "basic-cut",
    allMaker,
    true,
    "Needs the drive housing and a FabricGrip mat.",
  ],
  [
    "cricut-knife-blade",
    "Knife Blade + Drive Housing",
    "basic-cut",
    allMaker,
    true,
    "Needs the drive housing and a StrongGrip mat.",
  ],
  [
    "cricut-wavy-blade",
    "Wavy Blade (QuickSwap tip)",
    "basic-cut",
    allMaker,
    true,
    "A QuickSwap tip: needs the QuickSwap housing.",
  ],
  [
    "cricut-perforation-blade",
    "Perforation Blade (QuickSwap tip)",
    "perforate",
    allMaker,
    true,
    "A QuickSwap tip: needs the QuickSwap housing.",
  ],
  ["cricut-joy-blade", "Cricut Joy Blade + Housing", "basic-cut", ["cricut-joy", "cricut-joy-xtra"], false],
  [
    "cricut-joy-2-premium-fine-point-cutting-tool",
    "Cricut Joy 2 Premium Fine Point Cutting Tool",
    "basic-cut",
    joys,
    false,
  ],
  [
    "cricut-scoring-stylus",
    "Scoring Stylus",
    "score",
    [...upTo4(allMaker), ...upTo4(allExplore), ...venture],
    true,
    "The Maker 5's tool list leaves the stylus out, as this record does.",
  ],
  [
    "cricut-scoring-wheel",
    "Scoring Wheel & Double Scoring Wheel (QuickSwap tips)",
    "score",
    allMaker,
    true,
    "A QuickSwap tip: needs the QuickSwap housing.",
  ],
  [
    "cricut-scoring-tool",
    "Scoring Tool (one-piece, Cricut Explore 5 / Cricut Maker 5)",
    "score",
    ["cricut-explore-5", "cricut-maker-5"],
    false,
  ],
  ["cricut-joy-2-scoring-tool", "Cricut Joy 2 Scoring Tool", "score", joys, false],
  [
    "cricut-engraving-tip",
    "Engraving Tip (QuickSwap tip)",
    "engrave",
    allMaker,
    true,
    "A QuickSwap tip: needs the QuickSwap housing.",
  ],
  ["cricut-engraving-tool", "Engraving Tool (one-piece)", "engrave", ["cricut-maker-5"], false],
  [
    "cricut-debossing-tip",
    "Debossing Tip (QuickSwap tip)",
    "deboss",
    allMaker,
    true,
    "A QuickSwap tip: needs the QuickSwap housing.",
  ],
  ["cricut-foil-transfer-tool", "Foil Transfer Tool", "foil", [...allMaker, ...allExplore, ...venture], true],
  ["cricut-joy-foil-transfer-tool", "Cricut Joy Foil Transfer Tool", "foil", joys, false],
  [
    "cricut-pens-universal-symbol",
    "Cricut Pens & Markers with the universal symbol",
    "draw",
    rows.map((r) => r.id),
    false,
  ],
  [
    "cricut-pens-explore-maker-venture",
    "Cricut Pens & Markers labeled for Cricut Explore, Cricut Maker or Cricut Venture",
    "draw",
    [...upTo4(allExplore), ...upTo4(allMaker), ...venture],
    true,
  ],
  ["cricut-joy-pens", "Cricut Joy Pens & Markers", "draw", joys, false],
  [
    "cricut-dual-tip-marker",
    "Dual-Tip Marker",
    "draw",
    ["cricut-joy-2", "cricut-explore-5", "cricut-maker-5"],
    false,
  ],
];

function toolNameOf(id: string): string {
  return toolRows.find((t) => t[0] === id)?.[1] ?? id;
}

const modelOf = (id: string) => rows.find((r) => r.id === id)?.model ?? id;

export const tools: readonly ToolProfile[] = toolRows.map(
  ([id, name, operation, machines, family, hint]) => ({
    id,
    manufacturer: "Cricut",
    name,
    operation,
    compatibleMachines:
      typeof machines === "string"
        ? unknownValue(machines)
        : cell(machines, toolsUrl, "Works with", name, machines.map(modelOf).join(", ")),
    notes: [...(family ? [familyNote] : []), ...(hint ? [hint] : [])],
  }),
);

export const machines: readonly MachineProfile[] = rows.map(machineOf);

export const machineById = (id: string | null | undefined): MachineProfile | null =>
  machines.find((m) => m.id === id) ?? null;
export const toolById = (id: string | null | undefined): ToolProfile | null =>
  tools.find((t) => t.id === id) ?? null;
export const displayName = (m: { manufacturer: string; model: string }): string =>
  `${m.manufacturer} ${m.model}`;
