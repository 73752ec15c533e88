import { describe, expect, it } from "vitest";
import { known, notKnown } from "../business";
import type { LineupEntry } from "../operate";
import { lineup } from "../operate";
import type { MachineForm } from "./addMachine";
import {
  addedNotice,
  bedForName,
  bedWording,
  catalogueBed,
  channelsFor,
  formProblems,
  machineProfile,
  machineSlug,
  modesFor,
  provenanceText,
  startForm,
  uniqueSlug,
} from "./addMachine";

const entry = (over: Partial<LineupEntry>): LineupEntry => ({ ...lineup[0]!, ...over });
const form = (over: Partial<MachineForm> = {}): MachineForm => ({
  ...startForm(null),
  name: "Shop DTG",
  ...over,
});

describe("machine slug", () => {
  it.each([
    ["Epson ET-8550+", "epson-et-8550-plus"],
    ["  Zuzur α3 β ", "zuzur-alpha3-beta"],
    ["--!!--", "machine"],
    ["", "machine"],
    ["Brother GTX Pro", "brother-gtx-pro"],
  ])("%j gives %j", (name, slug) => expect(machineSlug(name)).toBe(slug));

  it.each([
    ["epson", [], "epson"],
    ["epson", ["epson"], "epson-2"],
    ["epson", ["epson", "epson-2", "epson-3"], "epson-4"],
    ["m", ["m", ...Array.from({ length: 998 }, (_, i) => `m-${i + 2}`)], "m-1000"],
  ])("%j among %j is unique", (slug, taken, want) => expect(uniqueSlug(slug, taken)).toBe(want));
});

describe("ink systems", () => {
  it.each([
    ["DTG_TEXTILE", ["DTG"], ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "WHITE2"]],
    ["DTF_PIGMENT", ["DTF"], ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "WHITE2"]],
    ["UV", ["UV_FLATBED"], ["CYAN", "MAGENTA", "YELLOW", "BLACK", "WHITE", "VARNISH"]],
    ["CUSTOM", [], ["UNASSIGNED", "UNASSIGNED", "UNASSIGNED", "UNASSIGNED"]],
  ] as const)("%s gives modes %j and its channels, all unverified", (ink, modes, roles) => {
    expect(modesFor(ink)).toEqual(modes);
    const channels = channelsFor(ink);
    expect(channels.map((c) => c.role)).toEqual(roles);
    expect(channels.map((c) => c.slot)).toEqual(roles.map((_, i) => i));
    expect(new Set(channels.map((c) => c.mappingState))).toEqual(new Set(["UNVERIFIED"]));
  });
});

describe("validation", () => {
  const taken = [{ name: "Epson ET-8550+" }];
  it.each([
    [form({ name: "  ", modes: [] }), ["NAME", "MODES"], "Give the machine a name"],
    [form({ name: " epson et-8550+ " }), ["NAME"], 'You already have a machine called "epson et-8550+".'],
    [form({ modes: [] }), ["MODES"], "Choose at least one print mode."],
    [form(), [], ""],
  ])("problems in order for %j", (f, fields, first) => {
    const problems = formProblems(f, taken);
    expect(problems.map((p) => p.field)).toEqual(fields);
    if (first) expect(problems[0]!.text.startsWith(first)).toBe(true);
  });
});

describe("catalogue bed", () => {
  const area = known({ widthMm: 330, heightMm: 480 }, "VENDOR_DOC", { source: "area.pdf" });
  const media = (caveat: string) => known(609.6, "VENDOR_DOC", { source: "media.pdf", caveat });
  it.each([
    [
      "work area only",
      { workArea: area, maxMediaWidthMm: undefined },
      330,
      480,
      null,
      "330 mm wide × 480 mm",
    ],
    [
      "roll feed",
      { workArea: area, maxMediaWidthMm: media("24 in. roll feed") },
      609.6,
      0,
      "24 in. roll feed",
      "610 mm wide, roll feed published (roll: width only)",
    ],
    [
      "no roll feed",
      { workArea: area, maxMediaWidthMm: media("no roll feed; sheets") },
      609.6,
      480,
      null,
      "610 mm wide × 480 mm",
    ],
    [
      "rolls, sheet-fed only",
      { workArea: undefined, maxMediaWidthMm: media("Rolls: sheet-fed only") },
      609.6,
      0,
      null,
      "610 mm wide, no length published (roll: width only)",
    ],
    [
      "'rollers' is not a roll",
      { workArea: area, maxMediaWidthMm: media("pinch rollers") },
      609.6,
      480,
      null,
      "610 mm wide × 480 mm",
    ],
  ])("%s", (_, facts, width, height, roll, wording) => {
    const bed = catalogueBed(entry({ manufacturer: "Epson", model: "P600", ...facts }))!;
    expect([bed.widthMm, bed.heightMm, bed.rollCaveat, bedWording(bed)]).toEqual([
      width,
      height,
      roll,
      wording,
    ]);
    expect(bed.model).toBe("Epson P600");
  });

  it.each([
    [
      "no source",
      { workArea: known({ widthMm: 330, heightMm: 480 }, "VENDOR_DOC"), maxMediaWidthMm: undefined },
    ],
    [
      "not from the vendor",
      {
        workArea: known({ widthMm: 330, heightMm: 480 }, "OPERATOR", { source: "x" }),
        maxMediaWidthMm: undefined,
      },
    ],
    [
      "not known",
      { workArea: notKnown<{ widthMm: number; heightMm: number }>("why"), maxMediaWidthMm: undefined },
    ],
  ])("none with %s", (_, facts) => expect(catalogueBed(entry(facts))).toBeNull());

  it("comes only from a name that matches one entry", () => {
    expect(bedForName("Our mystery printer")).toBeNull();
    expect(bedForName("")).toBeNull();
  });
});

describe("the profile written", () => {
  const queue = {
    name: "EPSON_L800",
    deviceUri: "usb://EPSON/L800?serial=X5N1",
    driver: "Epson L800 Series",
  };
  const bed = {
    widthMm: 609.6,
    heightMm: 0,
    model: "Epson P600",
    source: "media.pdf",
    rollCaveat: "24 in. roll feed",
  };

  it("from a queue records its URI, the driver and where everything came from", () => {
    const f = { ...startForm(queue), inkSystem: "DTF_PIGMENT" as const, modes: modesFor("DTF_PIGMENT") };
    expect(f.name).toBe("EPSON L800");
    const p = machineProfile(f, ["epson-l800"], "2026-12-17T03:00:00Z", null);
    expect(p).toMatchObject({
      id: "epson-l800-2",
      name: "EPSON L800",
      printerType: "DTF_PIGMENT — declared by the operator",
      baseEngine:
        'Not established. The CUPS driver is "Epson L800 Series", which names the driver, not the engine.',
      connection: "usb://EPSON/L800?serial=X5N1",
      bedWidthMm: 0,
      bedHeightMm: 0,
      supportedModes: ["DTF"],
      builtin: false,
    });
    expect(p.notes.split("\n\n")).toEqual([
      '2026-12-17: added by the operator. Discovered as the CUPS print queue "EPSON_L800" (usb://EPSON/L800?serial=X5N1, driver "Epson L800 Series"). That URI records how the queue was added and is NOT evidence the printer was attached at the time.',
      "DECLARED BY THE OPERATOR, not detected: ink system DTF_PIGMENT, print modes DTF. Nothing in a print queue states what ink is loaded or what a machine prints.",
      'NOT ESTABLISHED: the bed has not been measured (stored as 0 × 0, which is how this app records "unknown" — record it from the Printer panel once you have a tape on it). NOT ESTABLISHED: the channel map. The channel role SET follows from the declared ink system; the role ORDER follows from nothing, so every slot is UNVERIFIED until the channel-map ladder is run and a person reads the sheet.',
    ]);
  });

  it("by hand, with a roll bed, says so", () => {
    const p = machineProfile(form({ modes: ["DTG", "UV_FLATBED"] }), [], "2026-12-17T03:00:00Z", bed);
    expect(p).toMatchObject({
      connection: "Not connected through this app.",
      baseEngine: "Not established.",
      bedWidthMm: 609.6,
    });
    const paragraphs = p.notes.split("\n\n");
    expect(paragraphs[0]).toBe(
      "2026-12-17: added by the operator. Added by hand; no print queue was involved.",
    );
    expect(paragraphs[1]).toContain("print modes DTG, UV_FLATBED.");
    expect(paragraphs[2]).toMatch(
      /^BED FROM THE VENDOR'S PUBLISHED DATA SHEET, not measured on this unit: the name matched exactly one catalogue row, Epson P600, so the bed is 609\.6 × 0 mm \(the vendor publishes a roll feed — "24 in\. roll feed" — .*\)\. Source: media\.pdf\. .* Printer panel\. NOT ESTABLISHED: the channel map\./,
    );
  });

  it.each([
    [
      null,
      'Added "Shop DTG". Its bed has not been measured and its channel map is unverified — both are recorded as unknown rather than guessed, and both can be filled in from the Printer panel.',
    ],
    [
      { ...bed, heightMm: 480, rollCaveat: null },
      'Added "Shop DTG". Its bed is Epson P600\'s published size (610 mm wide × 480 mm), not a measurement of this unit; its channel map is unverified.',
    ],
  ])("notice with bed %j", (b, text) => expect(addedNotice("Shop DTG", b)).toBe(text));

  it("a no-length bed is written as 0 mm with the reason", () => {
    const text = provenanceText(form(), { ...bed, rollCaveat: null }, "2026-12-17");
    expect(text).toContain(
      'so the bed is 609.6 × 0 mm (no length is published; 0 is how this app records "unknown"',
    );
  });
});
