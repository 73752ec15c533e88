import { describe, expect, it } from "vitest";
import { backEnd } from "../../store/fakeBackEnd";
import type { Answers } from "../../store/fakeBackEnd";
import type { DesignDoc, Layer, PathLayer } from "../../model/design/document";
import { defaultPlacement, defaultTextStyle } from "../../model/design/document";
import { placedPoint } from "../../model/design/flatten";
import { machines } from "./catalogue";
import type { MachineProfile } from "./catalogue";
import type { CutFinding, CutVerdict, ExportDeps, ExportRequest, Flattened, NoticeKind } from "./cutExport";
import {
  blockingErrors,
  exportCut,
  launchNote,
  mirroredDoc,
  nothingCuttable,
  printThenCutRefusal,
  sizeText,
  texts,
  uncheckedCut,
} from "./cutExport";
import { cutVerdict } from "./preflight/EditorPreflight";
import type { Session } from "./projects";
import { blankCutDocument, newProject, startSession } from "./projects";

const path = (id: string, extra: Partial<PathLayer> = {}): PathLayer => ({
  id,
  name: id,
  kind: "path",
  visible: true,
  locked: false,
  opacity: 1,
  placement: {
    ...defaultPlacement,
    xMm: 10,
    yMm: 10,
    widthMm: 20,
    heightMm: 20,
    rotationDeg: 0,
    mirrored: false,
  },
  pathData: "M0 0L20 0L20 20Z",
  sourceWidthMm: 20,
  sourceHeightMm: 20,
  fillHex: null,
  fillRule: "nonzero",
  stroke: { colorHex: "#000000", widthMm: 0.25 },
  ...extra,
});
const text: Layer = { ...path("words"), kind: "text", text: "Hi", style: defaultTextStyle } as Layer;

const ptcMachine = machines.find((m) => m.printThenCut.state === "DOCUMENTED" && m.printThenCut.value);
const otherMachine = machines.find((m) => !(m.printThenCut.state === "DOCUMENTED" && m.printThenCut.value));

function sessionWith(objects: Layer[], name = "Card"): Session {
  const doc: DesignDoc = { ...blankCutDocument(), objects };
  return startSession(
    newProject({
      name,
      kind: "VINYL_DECAL",
      artboard: { widthMm: 100, heightMm: 50 },
      machineProfileId: null,
      materialId: null,
      doc,
    }),
    true,
  );
}

const ok = (png = new Uint8Array([137, 80, 78, 71]), messages: string[] = []): Flattened => ({
  ok: true,
  png,
  messages,
});

type Setup = {
  objects?: Layer[];
  name?: string;
  answers?: Answers;
  findings?: CutFinding[];
  mirrored?: boolean;
  mirrorInstruction?: string | null;
  machine?: MachineProfile | null;
  dialog?: () => Promise<string | null>;
  flatten?: Flattened;
  /** Called while the back end writes, to close or replace the session. */
  duringWrite?: () => void;
};

function setup(s: Setup = {}) {
  let session: Session | null = sessionWith(s.objects ?? [path("a")], s.name);
  const notices: [NoticeKind, string][] = [];
  const flattened: DesignDoc[] = [];
  const dialogNames: string[] = [];
  const during = <T>(v: T) => {
    s.duringWrite?.();
    return v;
  };
  const be = backEnd({
    write_cricut_export: ({ contents }) =>
      during({ path: "/home/u/Documents/Quorvex Cricut Exports/Card.svg", bytes: contents.length }),
    write_export_file: ({ contents }) => during(contents.length),
    write_cricut_print_then_cut: () =>
      during({
        pngPath: "/home/u/Dokumente/Quorvex Cricut Exports/Card.png",
        svgPath: "/home/u/Dokumente/Quorvex Cricut Exports/Card-paths.svg",
        pngBytes: 5000,
        svgBytes: 300,
      }),
    open_in_external_app: { launched: true, detail: "" },
    ...s.answers,
  });
  const verdict: CutVerdict = {
    findings: s.findings ?? [],
    mirrored: s.mirrored ?? false,
    mirrorInstruction: s.mirrorInstruction ?? null,
  };
  const deps: ExportDeps = {
    call: be.deps.call,
    notify: (kind, t) => notices.push([kind, t]),
    check: () => verdict,
    session: () => session,
    updateSessionIf: (key, change) => {
      if (!session || session.key !== key) return false;
      session = change(session);
      return true;
    },
    saveDialog: async (name) => {
      dialogNames.push(name);
      return s.dialog ? s.dialog() : "/tmp/out";
    },
    flatten: async (doc) => {
      flattened.push(doc);
      return s.flatten ?? ok();
    },
    machine: () => (s.machine === undefined ? (ptcMachine ?? null) : s.machine),
    materialName: () => "Glossy vinyl",
    now: () => new Date("2026-12-18T06:00:00Z"),
  };
  const closeSession = () => {
    session = null;
  };
  const openAnother = () => {
    session = sessionWith([path("other")], "Other");
  };
  const history = () => session?.project.exportHistory ?? [];
  return {
    deps,
    be,
    notices,
    flattened,
    dialogNames,
    history,
    current: () => session,
    closeSession,
    openAnother,
  };
}

const send: ExportRequest = { destination: "app", workflow: "CUT", launch: false, matSize: "12 × 12 in" };
const ptc: ExportRequest = { ...send, workflow: "PRINT_THEN_CUT" };
const elsewhere: ExportRequest = { ...send, destination: "chosen", workflow: "PRINT_THEN_CUT", launch: true };

describe("exporting a cut design", () => {
  it("the catalogue has machines with and without Print Then Cut", () => {
    expect(ptcMachine && otherMachine).toBeTruthy();
  });

  it("sends the cut SVG to the export folder, keeps the history and tells what to restore", async () => {
    const t = setup({
      objects: [
        path("a", { operation: "score", name: "Fold & crease" }),
        path("b", { operation: "print", name: "Photo" }),
        text,
      ],
      mirrorInstruction: "Set Mirror ON for this mat in Design Space. The file is not mirrored.",
    });
    const r = await exportCut(t.deps, send);
    expect(r).toEqual({ ok: true, path: "/home/u/Documents/Quorvex Cricut Exports/Card.svg" });
    const written = t.be.args.find((a) => a.name === "write_cricut_export")?.args as { contents: string };
    expect(written.contents).toContain(`data-name="Fold &amp; crease"`);
    const bytes = written.contents.length;
    expect(t.notices).toEqual([
      [
        "success",
        `Saved the Cricut SVG (${sizeText(bytes)}, not mirrored) to /home/u/Documents/Quorvex Cricut Exports/Card.svg. 1 object was left out of the file (listed in Prepare for Cricut). Upload it in Cricut Design Space. Set Mirror ON for this mat in Design Space. The file is not mirrored. Design Space imports every line as a cut: after uploading, set the operation again for these 2 layers: “Fold & crease” → Score, “Photo” → Print Then Cut. Check the mat preview there before cutting.`,
      ],
    ]);
    expect(t.history()).toEqual([
      {
        at: "2026-12-18T06:00:00.000Z",
        format: "SVG",
        filePath: r.ok ? r.path : "",
        mirrored: false,
        errorCount: 0,
        warningCount: 0,
        workflow: "CUT",
        // The model alone, as the catalogue names it ("Maker", not "Cricut Maker").
        machineName: ptcMachine?.model,
        materialName: "Glossy vinyl",
        matSize: "12 × 12 in",
        operations: ["Score", "Print Then Cut"],
      },
    ]);
    expect(t.current()?.lastExportPath).toBe(r.ok && r.path);
    expect(t.be.calls).not.toContain("open_in_external_app");
  });

  it.each([
    [0, "0 bytes"],
    [1023, "1023 bytes"],
    [1024, "1.0 KB"],
    [1587, "1.5 KB"],
    [52_428_800, "51200.0 KB"],
  ])("%d bytes read %s", (n, want) => expect(sizeText(n)).toBe(want));

  it("writes elsewhere always as a cut SVG with the default name, the extension added, and never launches", async () => {
    const t = setup({ name: "A/B: test?" });
    const r = await exportCut(t.deps, elsewhere);
    expect(r).toEqual({ ok: true, path: "/tmp/out.svg" });
    expect(t.dialogNames).toEqual(["A B test.svg"]);
    expect(t.be.calls).toEqual(["write_export_file"]);
    expect(t.history()[0]).toMatchObject({
      workflow: "CUT",
      matSize: "Not documented",
      filePath: "/tmp/out.svg",
    });
  });

  it("Print Then Cut writes the PNG first, records two entries, and asks the cutting software to open the PNG", async () => {
    const t = setup({
      objects: [text],
      findings: [{ id: nothingCuttable, severity: "error", message: "x" }],
    });
    const r = await exportCut(t.deps, { ...ptc, launch: true });
    expect(r.ok).toBe(true);
    expect(t.history().map((e) => [e.format, e.filePath, e.errorCount, e.workflow])).toEqual([
      ["PNG", "/home/u/Dokumente/Quorvex Cricut Exports/Card.png", 1, "PRINT_THEN_CUT"],
      ["SVG", "/home/u/Dokumente/Quorvex Cricut Exports/Card-paths.svg", 0, "PRINT_THEN_CUT"],
    ]);
    expect(t.be.args.find((a) => a.name === "open_in_external_app")?.args).toEqual({
      appId: "cricut-design-space",
      filePath: "/home/u/Dokumente/Quorvex Cricut Exports/Card.png",
    });
    expect(t.notices.map((n) => n[1])).toEqual([
      texts.printThenCutSaved(5000, "/home/u/Dokumente/Quorvex Cricut Exports"),
      texts.printThenCutReady,
      texts.launched("/home/u/Dokumente/Quorvex Cricut Exports/Card.png"),
    ]);
    expect(t.notices[0]?.[1]).toContain("PNG (5 KB)");
  });

  it("a pre-mirrored Print Then Cut flattens the mirrored picture, so print and cut paths line up", async () => {
    const t = setup({ mirrored: true });
    await exportCut(t.deps, ptc);
    const drawn = t.flattened[0]?.objects[0]?.placement;
    expect(drawn).toMatchObject({ xMm: 70, mirrored: true });
    const svg = (
      t.be.args.find((a) => a.name === "write_cricut_print_then_cut")?.args as { svgContents: string }
    ).svgContents;
    expect(svg).toContain(`transform="matrix(-1 0 0 1 100 0)"`);
    expect(t.history().every((e) => e.mirrored)).toBe(true);
    // Unmirrored, the design is flattened as drawn.
    const plain = setup();
    await exportCut(plain.deps, ptc);
    expect(plain.flattened[0]?.objects[0]?.placement.xMm).toBe(10);
  });

  it.each([
    [
      "an error",
      { findings: [{ id: "geometry:a", severity: "error" as const, message: "m" }] },
      send,
      "warning",
      texts.blocked,
    ],
    [
      "nothing cuttable as a cut SVG",
      { findings: [{ id: nothingCuttable, severity: "error" as const, message: "m" }] },
      send,
      "warning",
      texts.blocked,
    ],
    ["Print Then Cut without a machine", { machine: null }, ptc, "warning", texts.noMachine],
    [
      "Print Then Cut on a machine not documented for it",
      { machine: otherMachine ?? null },
      ptc,
      "warning",
      texts.notForPrintThenCut(`${otherMachine?.manufacturer} ${otherMachine?.model}`),
    ],
    [
      "a failing save dialog",
      { dialog: () => Promise.reject(new Error("no portal")) },
      elsewhere,
      "error",
      texts.dialogFailed("no portal"),
    ],
    ["a cancelled save dialog", { dialog: () => Promise.resolve(null) }, elsewhere, null, null],
    [
      "a back end refusing a file over 50 MB",
      { answers: { write_cricut_export: () => Promise.reject(new Error("The file is larger than 50 MB.")) } },
      send,
      "error",
      texts.failed("The file is larger than 50 MB."),
    ],
    [
      "a flatten refused for its size",
      {
        flatten: { ok: false as const, error: "Flattening 2000 × 2000 mm at 300 dpi needs too many pixels." },
      },
      ptc,
      "error",
      texts.failed("Flattening 2000 × 2000 mm at 300 dpi needs too many pixels."),
    ],
  ])("%s writes nothing and keeps no history", async (_, s: Setup, req, kind, text) => {
    const t = setup(s);
    expect(await exportCut(t.deps, req)).toEqual({ ok: false });
    expect(t.notices).toEqual(kind ? [[kind, text]] : []);
    expect(t.history()).toEqual([]);
    expect(t.current()?.lastExportPath).toBeNull();
    expect(t.be.calls.filter((c) => c !== "write_cricut_export")).toEqual([]);
  });

  it.each([
    ["a cut SVG", send],
    ["Print Then Cut", ptc],
  ])("%s finished after another project was opened is saved but kept in no history", async (_, req) => {
    let swap = () => {};
    const t = setup({ duringWrite: () => swap() });
    swap = t.openAnother;
    const r = await exportCut(t.deps, req);
    expect(r.ok).toBe(true);
    expect(t.current()?.project.name).toBe("Other");
    expect(t.history()).toEqual([]);
    expect(t.current()?.lastExportPath).toBeNull();
    expect(t.notices[0]?.[0]).toBe("success");
  });

  it("with no open project nothing is written", async () => {
    const t = setup();
    t.closeSession();
    expect(await exportCut(t.deps, send)).toEqual({ ok: false });
    expect(t.be.calls).toEqual([]);
  });

  it("a launch that fails is a warning after a saved export", async () => {
    const t = setup({ answers: { open_in_external_app: { launched: false, detail: "not installed" } } });
    expect((await exportCut(t.deps, { ...send, launch: true })).ok).toBe(true);
    expect(t.notices.map((n) => n[0])).toEqual(["success", "warning"]);
    expect(t.notices[1]?.[1]).toBe(
      texts.notLaunched("not installed", "/home/u/Documents/Quorvex Cricut Exports/Card.svg"),
    );
    expect(t.history()).toHaveLength(1);
  });

  it("with no check given, nothing blocks and the user's mirror choice holds", () => {
    const s = sessionWith([]);
    expect(uncheckedCut(s, s.canvas.doc)).toEqual({ findings: [], mirrored: false, mirrorInstruction: null });
    const m = { ...s, project: { ...s.project, mirrorOverride: true } };
    expect(uncheckedCut(m, m.canvas.doc).mirrored).toBe(true);
  });
});

describe("what the Prepare dialog offers and says on this machine", () => {
  const unknown: MachineProfile | undefined = ptcMachine && {
    ...ptcMachine,
    printThenCut: { state: "UNKNOWN", why: "No page read says." },
  };
  it.each<[string, MachineProfile | null | undefined, string | null]>([
    ["no machine", null, texts.noMachine],
    ["a machine documented for it", ptcMachine, null],
    [
      "a machine documented without it",
      otherMachine,
      texts.notForPrintThenCut(`${otherMachine?.manufacturer} ${otherMachine?.model}`),
    ],
    [
      "a machine nobody documents it for",
      unknown,
      texts.notForPrintThenCut(`${unknown?.manufacturer} ${unknown?.model}`),
    ],
  ])("Print Then Cut with %s: refused with %j", (_, machine, why) => {
    expect(machine).not.toBeUndefined();
    expect(printThenCutRefusal(machine ?? null)).toBe(why);
  });

  // Linux has no Design Space to install; nothing is said before the check has answered.
  it.each<[boolean | null, "CUT" | "PRINT_THEN_CUT", boolean, string | null]>([
    [true, "CUT", false, "Quorvex will ask Design Space to open the saved SVG."],
    [true, "PRINT_THEN_CUT", true, "Quorvex will ask Design Space to open the saved PNG."],
    [false, "CUT", false, "Install Design Space to enable automatic launch."],
    [false, "CUT", true, "Design Space does not run on Linux, so nothing is launched after export."],
    [null, "CUT", false, null],
    [null, "CUT", true, null],
  ])("installed %j, %s, on Linux %j: %j", (installed, workflow, linux, note) => {
    expect(launchNote(installed, workflow, linux)).toBe(note);
  });
});

describe("mirroring a design about the artboard's centre", () => {
  it.each([
    [0, false],
    [30, false],
    [-75, true],
    [180, true],
  ])("every corner of a box turned %d° (mirrored %s) lands reflected", (rotationDeg, mirrored) => {
    const layer = path("a", {
      placement: { xMm: 12, yMm: 7, widthMm: 30, heightMm: 10, rotationDeg, mirrored },
    });
    const flipped = mirroredDoc({ ...blankCutDocument(), objects: [layer] }, 100).objects[0];
    for (const [x, y] of [
      [0, 0],
      [30, 0],
      [30, 10],
      [3, 8],
    ] as const) {
      const before = placedPoint(layer.placement, x, y);
      const after = placedPoint(flipped?.placement ?? layer.placement, x, y);
      expect(after.x).toBeCloseTo(100 - before.x, 9);
      expect(after.y).toBeCloseTo(before.y, 9);
    }
  });
});

describe("the editor's cut check as the export reads it", () => {
  const none = { ownedMachines: [], materials: [], thresholdsId: null };
  it("a design with nothing to cut blocks the cut file but not Print Then Cut", () => {
    const s = sessionWith([]);
    const v = cutVerdict(s, s.canvas.doc, none);
    expect(blockingErrors(v, "CUT").map((f) => f.id)).toContain(nothingCuttable);
    expect(blockingErrors(v, "PRINT_THEN_CUT").map((f) => f.id)).not.toContain(nothingCuttable);
  });
  it("a pre-mirrored project is written mirrored, with what to set in the cutting software", () => {
    const s = sessionWith([path("a")]);
    const mirrored = { ...s, project: { ...s.project, mirrorOverride: true } };
    const v = cutVerdict(mirrored, s.canvas.doc, none);
    expect(v.mirrored).toBe(true);
    expect(v.mirrorInstruction).toBe(
      "Set Mirror OFF for this mat in Design Space. The file is already mirrored.",
    );
    expect(cutVerdict(s, s.canvas.doc, none).mirrored).toBe(false);
  });
});
