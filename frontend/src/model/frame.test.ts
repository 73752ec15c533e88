import { describe, expect, it } from "vitest";
import {
  dockOrder,
  fitPanelWidth,
  launchScanFound,
  launchScanText,
  matchPalette,
  movedDockOrder,
  panelLayout,
  readIdList,
  renderErrorDetails,
  sectionDefaultOpen,
  splashView,
  steppedScale,
  withRecent,
} from "./frame";
import { menuActionOf, saveProjectChoice } from "./menu";
import { currentDestination, isDestinationId, searchDestinations } from "./workspaces";

describe("launch splash", () => {
  const base = {
    startupReady: false,
    bootTotal: 4,
    bootPending: ["ICC profiles"],
    launchScanText: null,
    openAnyway: false,
  };

  it("counts the steps done and fills the bar in proportion", () => {
    expect(splashView({ ...base, elapsedMs: 1000 })).toEqual({
      release: false,
      slow: false,
      caption: "Starting up — 3 of 4 done",
      progress: 75,
    });
  });

  it("names what is pending after 20 s and offers to open anyway", () => {
    const view = splashView({ ...base, bootPending: ["presets", "costing", "orders"], elapsedMs: 20_000 });
    expect(view).toMatchObject({
      slow: true,
      release: false,
      caption: "Still waiting on presets, costing and orders.",
    });
    expect(splashView({ ...base, bootPending: [], elapsedMs: 25_000 }).caption).toBe("Still starting up.");
  });

  it("holds a quick start until 6 s have passed, then releases", () => {
    const ready = { ...base, startupReady: true, bootPending: [] };
    expect(splashView({ ...ready, elapsedMs: 2000 })).toMatchObject({ release: false, caption: "Ready." });
    expect(splashView({ ...ready, elapsedMs: 6000 })).toMatchObject({ release: true });
  });

  it("prefers the machine look's text and releases when asked to open anyway", () => {
    const view = splashView({ ...base, launchScanText: "Looking for connected machines…", elapsedMs: 10 });
    expect(view.caption).toBe("Looking for connected machines…");
    expect(splashView({ ...base, openAnyway: true, elapsedMs: 30_000 })).toMatchObject({
      release: true,
      slow: false,
    });
    expect(splashView({ ...base, bootTotal: 0, bootPending: [], elapsedMs: 0 })).toMatchObject({
      caption: "Starting up…",
      progress: null,
    });
  });
});

describe("start-up machine look", () => {
  it.each([
    [{ kind: "NOT_STARTED" }, null],
    [{ kind: "UNAVAILABLE", why: "no USB" }, "Could not look for machines — no USB"],
    [{ kind: "DONE", found: { queueCount: 0, pluggedIn: ["GT-341"] } }, "Printer plugged in: GT-341."],
    [{ kind: "DONE", found: { queueCount: 0, pluggedIn: ["A", "B"] } }, "Printers plugged in: A, B."],
    [{ kind: "DONE", found: { queueCount: 0, pluggedIn: [] } }, "No printers found on this computer yet."],
    [
      { kind: "DONE", found: { queueCount: 1, pluggedIn: [] } },
      "No printer is plugged in by USB. 1 printer is set up on this computer.",
    ],
    [
      { kind: "DONE", found: { queueCount: 3, pluggedIn: [] } },
      "No printer is plugged in by USB. 3 printers are set up on this computer.",
    ],
  ] as const)("%o reads %j", (scan, text) => {
    expect(launchScanText(scan)).toBe(text);
  });

  it("counts queues and plugged-in printers of a hardware report", () => {
    expect(
      launchScanFound({
        cupsQueues: [{}, {}],
        printers: [
          { name: "A", connection: "plugged-in" },
          { name: "B", connection: "network" },
        ],
      }),
    ).toEqual({ queueCount: 2, pluggedIn: ["A"] });
    expect(launchScanFound(null)).toEqual({ queueCount: 0, pluggedIn: [] });
  });
});

describe("destinations", () => {
  it.each([
    ["PRINT", "DTF", "dtf"],
    ["PRINT", "UV_FLATBED", "uv"],
    ["CREATE", "DTG", "create"],
    ["HOME", "DTG", "overview"],
    ["OPERATE", "DTG", "operate"],
  ] as const)("%s with %s is %s", (area, mode, id) => {
    expect(currentDestination(area, mode).id).toBe(id);
  });

  it.each([
    ["", 14],
    ["gang sheet", 1],
    ["Hardware unverified", 3],
    ["transfer", 2],
    ["zzz", 0],
  ])("search %j finds %i", (q, n) => {
    expect(searchDestinations(q)).toHaveLength(n);
  });

  it.each([
    ["production", "operate"],
    ["laser", "laser"],
  ])("search %j puts the destination named so first", (q, id) => {
    expect(searchDestinations(q)[0]?.id).toBe(id);
  });
});

describe("native menu", () => {
  it.each([
    ["file.import", { kind: "IMPORT_ARTWORK" }],
    ["settings.updates", { kind: "OPEN_SETTINGS", section: "updates" }],
    ["view.zoomOut", { kind: "ZOOM", step: -1 }],
    ["workspace.laser", { kind: "OPEN_WORKSPACE", id: "laser" }],
    ["area.THREE_D", { kind: "SET_AREA", area: "THREE_D" }],
    ["unit.cm", { kind: "SET_UNIT", unit: "cm" }],
    ["mode.PRO", { kind: "SET_USER_MODE", mode: "PRO" }],
    ["app.quit", { kind: "QUIT" }],
    ["workspace.nowhere", null],
    ["unit.ft", null],
    ["area.print", null],
    ["mode.", null],
    ["toString", null],
    ["help.about", null],
    [42, null],
  ])("%j → %o", (id, action) => {
    expect(menuActionOf(id)).toEqual(action);
  });

  it("chooses what Save project does from the queue", () => {
    expect(saveProjectChoice([])).toEqual({ kind: "NO_JOB" });
    expect(saveProjectChoice([{ id: "j", name: "Tee" }])).toEqual({
      kind: "SAVE",
      jobId: "j",
      jobName: "Tee",
    });
    expect(
      saveProjectChoice([
        { id: "a", name: "A" },
        { id: "b", name: "B" },
      ]),
    ).toEqual({
      kind: "CHOOSE_IN_QUEUE",
      count: 2,
    });
  });

  it.each([
    ["1.5", 1, "1.5"],
    ["0.9", -1, "0.9"],
    ["1.25", 0, "1"],
    ["1", 1, "1.1"],
  ] as const)("zoom from %s by %i gives %s", (from, step, to) => {
    expect(steppedScale(from, step)).toBe(to);
  });
});

describe("dock", () => {
  it("sorts by the stored order, the rest after in default order, hidden left out", () => {
    expect(
      dockOrder(["business", "design"], ["garment", "camera"])
        .map((i) => i.id)
        .slice(0, 5),
    ).toEqual(["business", "design", "ai", "print", "dtf"]);
  });

  it("swaps with a neighbour and refuses a move off the end", () => {
    expect(movedDockOrder([], "garment", -1)!.slice(0, 3)).toEqual(["garment", "design", "camera"]);
    expect(movedDockOrder([], "design", -1)).toBeNull();
  });

  it("reads stored id lists leniently and keeps six recents", () => {
    expect(readIdList('["dtf", 3, "nope", "dtf", "uv"]', isDestinationId)).toEqual(["dtf", "uv"]);
    expect(readIdList("{", isDestinationId)).toEqual([]);
    expect(withRecent(["a", "b", "c", "d", "e", "f"], "c")).toEqual(["c", "a", "b", "d", "e", "f"]);
    expect(withRecent(["a", "b", "c", "d", "e", "f"], "g")).toHaveLength(6);
  });
});

describe("command palette matching", () => {
  const entries = [
    {
      id: "ws-dtg",
      label: "DTG Studio",
      hint: "Implemented",
      keywords: ["garment", "shirt"],
      group: "Workspaces",
    },
    {
      id: "garment",
      label: "Garment placement",
      hint: "DTG Studio",
      keywords: ["garment"],
      group: "Workspaces",
    },
    { id: "unit", label: "Measure in inches", keywords: [], group: "Commands" },
  ];

  it("puts label matches before keyword-only matches", () => {
    expect(matchPalette(entries, " GAR ").map((e) => e.id)).toEqual(["garment", "ws-dtg"]);
  });

  it("needs every word and lists everything for an empty query", () => {
    expect(matchPalette(entries, "dtg shirt").map((e) => e.id)).toEqual(["ws-dtg"]);
    expect(matchPalette(entries, "")).toHaveLength(3);
  });
});

describe("panel widths", () => {
  it("narrows both panels in a 1180 px window to leave 480 px, never below the minimums", () => {
    const layout = panelLayout({
      windowWidth: 1180,
      dockCollapsed: false,
      floatingLibrary: false,
      sidebar: 640,
      inspector: 560,
    });
    expect(layout).toEqual({ dockWidth: 84, sidebarWidth: 356, inspectorWidth: 260 });
    expect(fitPanelWidth("sidebar", 640, 600, 260)).toBe(200);
  });

  it("gives the floating library no width", () => {
    expect(
      panelLayout({
        windowWidth: 1400,
        dockCollapsed: true,
        floatingLibrary: true,
        sidebar: 300,
        inspector: 900,
      }),
    ).toEqual({ dockWidth: 60, sidebarWidth: 0, inspectorWidth: 560 });
  });
});

describe("render error details", () => {
  it.each([
    [new TypeError("cannot read /home/ana/art/x.png"), "TypeError: cannot read [path removed]"],
    [new Error("at (file:///opt/q/app.js:3)"), "Error: at ([path removed])"],
    [new Error('open "~/Designs/a.svg": denied'), 'Error: open "[path removed]": denied'],
    [new Error("drive C:\\Users\\ana\\x.tif gone"), "Error: drive [path removed] gone"],
    [undefined, "Unknown error"],
    ["plain text", "plain text"],
  ])("%s", (error, text) => {
    expect(renderErrorDetails(error)).toBe(text);
  });
});

describe("inspector sections", () => {
  it.each([
    ["Color Management", "SIMPLE", true, false],
    ["Placement", "SIMPLE", false, true],
    ["Color Management", "PRO", true, true],
    ["Advanced", "TECHNICIAN", false, false],
  ])("%s in %s (caller %s) starts open: %s", (title, mode, caller, open) => {
    expect(sectionDefaultOpen(title, mode, caller)).toBe(open);
  });
});
