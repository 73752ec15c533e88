// The design canvas in Debian's headless Chromium against a real quorvex-web, on a document of 400
// brush outlines of 500 points, 50 text layers and 50 images:
//  - first draw: from choosing CREATE's Design tab (the canvas is made and draws the document)
//    until the stage holds every layer and a frame has passed, against the same outlines set as one
//    SVG by innerHTML in the same page (≤ 1.5 ×); also, untargeted, the same from the PRINT area and
//    the area switch alone (PRINT to CREATE's Prepare tab), which costs the same with or without a
//    canvas in it;
//  - a drag's pointer-move step (the operation, the gesture, the redraw, until the moved layer's
//    transform is in the page and laid out), against setting one path's transform in that SVG, each
//    after a frame as the drag's steps are (≤ 3 ×);
//  - a brush stroke of 2,000 samples: the longest handling of one move while its preview grows
//    (no move over 16 ms);
//  - the layer panel: opening it and scrolling its tree to the end, against as many plain rows in a
//    list of the same height (≤ 2 ×), drawing only the rows in view.
// Exits 1 when a target is missed.
//   npm run build, rebuild quorvex-web (it embeds dist/), then
//   QUORVEX_WEB_BIN=$PWD/../build/quorvex-web npm run bench:designCanvas
// With QUORVEX_BENCH_TRACE=1 it also traces three more first draws of each and prints where the
// renderer's main thread spent them (self time per trace event), to find what to cut. With
// QUORVEX_BENCH_PARTS=1 it also times the first draw's phases with only some kinds of layer.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import {
  ensureFrontEnd,
  gradientPng,
  launchBrowser,
  missingPrerequisite,
  startAt,
  startServer,
  stopServer,
} from "../e2e/harness";
import type { Page } from "playwright-core";
import { brushOutline } from "./designFixtures";
import { median } from "./median";

const sideMm = 300;
const outlines = 400;
const pointsPerOutline = 500;
const texts = 50;
const images = 50;
// QUORVEX_BENCH_RUNS takes more first draws, to tell small changes apart on a loaded machine.
const runs = Math.max(1, Number(process.env.QUORVEX_BENCH_RUNS) || 7);
const dragSteps = 60;
const strokeSamples = 2000;
const scrollSteps = 20;
// The layer tree's row height (treeRowHeightPx).
const rowHeight = 26;

const outline = (seed: number) => brushOutline(seed, pointsPerOutline);

const base = { visible: true, locked: false, opacity: 1 };
const at = (i: number, n: number, size: number) => ({
  xMm: ((i * 37) % n) * ((sideMm - size) / n),
  yMm: ((i * 53) % n) * ((sideMm - size) / n),
  widthMm: size,
  heightMm: size,
  rotationDeg: 0,
  mirrored: false,
});
type TraceEvent = {
  name: string;
  ph: string;
  ts: number;
  dur?: number;
  tid: number;
  pid: number;
  args?: { name?: string; data?: { message?: string; functionName?: string; url?: string } };
};

/**
 * Runs `work` under Chromium's performance trace and sums the self time of the renderer main
 * thread's events inside the windows the page marks with console.timeStamp("draw-start"/"draw-end").
 * Script time is split by the function called where the trace names it.
 */
async function traceSelfTimes(page: Page, work: () => Promise<void>): Promise<[string, number][]> {
  const cdp = await page.context().newCDPSession(page);
  const events: TraceEvent[] = [];
  // The protocol types the events as string maps; they carry numbers and nested data.
  cdp.on("Tracing.dataCollected", (e) => void events.push(...(e.value as unknown as TraceEvent[])));
  const done = new Promise<void>((resolve) => cdp.once("Tracing.tracingComplete", () => resolve()));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: {
      includedCategories: [
        "devtools.timeline",
        "disabled-by-default-devtools.timeline",
        "blink",
        "v8.execute",
      ],
    },
  });
  await work();
  await cdp.send("Tracing.end");
  await done;
  await cdp.detach();
  const main = events.find(
    (e) => e.ph === "M" && e.name === "thread_name" && e.args?.name === "CrRendererMain",
  );
  if (!main) return [];
  const mine = events.filter((e) => e.pid === main.pid && e.tid === main.tid);
  const windows: [number, number][] = [];
  let open = -1;
  for (const e of mine.filter((e) => e.name === "TimeStamp").sort((a, b) => a.ts - b.ts)) {
    if (e.args?.data?.message === "draw-start") open = e.ts;
    else if (e.args?.data?.message === "draw-end" && open >= 0) windows.push([open, e.ts]);
  }
  const inside = (ts: number) => windows.some(([a, b]) => ts >= a && ts <= b);
  const spans = mine
    .filter((e) => e.ph === "X" && e.dur !== undefined && inside(e.ts))
    .sort((a, b) => a.ts - b.ts || b.dur! - a.dur!);
  const totals = new Map<string, number>();
  const stack: { end: number; key: string }[] = [];
  const add = (key: string, us: number) => totals.set(key, (totals.get(key) ?? 0) + us);
  for (const e of spans) {
    while (stack.length && stack[stack.length - 1]!.end <= e.ts) stack.pop();
    const parent = stack[stack.length - 1];
    const fn = e.args?.data?.functionName;
    const key = fn ? `${e.name} ${fn}` : e.name;
    add(key, e.dur!);
    if (parent) add(parent.key, -e.dur!);
    stack.push({ end: e.ts + e.dur!, key });
  }
  const all = [...totals.values()].reduce((a, b) => a + b, 0);
  return [
    ["(all, per draw)", all / 3 / 1000],
    ...[...totals].map(([k, us]) => [k, us / 1000] as [string, number]).sort((a, b) => b[1] - a[1]),
  ];
}

const missing = missingPrerequisite();
if (missing) {
  console.log(`skipped: ${missing}`);
  process.exit(0);
}
const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-bench-canvas-"));
const photoFile = path.join(scratch, "photo.png");
await writeFile(photoFile, gradientPng(400, 400, 300));
const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
await startAt(server); // past the device chooser, as the browser tests start
const context = await launchBrowser(path.join(scratch, "profile"));
let failed = false;
try {
  await ensureFrontEnd(context, server);
  const page = context.pages()[0] ?? (await context.newPage());
  page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
  await page.setViewportSize({ width: 1400, height: 900 });
  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });

  const paths = Array.from({ length: outlines }, (_, i) => outline(i));
  const photoId = (await page.evaluate(
    `(async () => {
      const client = window.__quorvexClient;
      const platen = await client.invoke("save_platen", { platen: { id: "", name: "Bench", category: "Bench",
        widthMm: ${sideMm}, heightMm: ${sideMm}, marginLeftMm: 0, marginTopMm: 0, marginRightMm: 0, marginBottomMm: 0,
        originXMm: 0, originYMm: 0, notes: "", builtin: false } });
      const photo = await client.invoke("import_artwork", { path: ${JSON.stringify(photoFile)} });
      const s = window.__quorvexStore.getState();
      await s.refreshPlatens();
      await s.refreshArtwork();
      s.setActivePlaten(platen.id);
      return photo.id;
    })()`,
  )) as string;
  const objects: object[] = paths.map((pathData, i) => ({
    ...base,
    kind: "path",
    id: `p${i}`,
    name: `Brush ${i}`,
    placement: at(i, 23, 20),
    pathData,
    sourceWidthMm: 20,
    sourceHeightMm: 20,
    fillHex: "#336699",
    fillRule: "nonzero",
    stroke: null,
  }));
  for (let i = 0; i < texts; i++)
    objects.push({
      ...base,
      kind: "text",
      id: `t${i}`,
      name: `Text ${i}`,
      placement: at(i, 19, 25),
      text: `Quorvex ${i}\nprint shop`,
      style: {
        fontFamily: "Helvetica",
        fontSizeMm: 4,
        weight: 400,
        italic: false,
        align: "center",
        colorHex: "#202020",
        lineHeight: 1.2,
        letterSpacingMm: 0,
      },
    });
  for (let i = 0; i < images; i++)
    objects.push({
      ...base,
      kind: "image",
      id: `i${i}`,
      name: `Photo ${i}`,
      placement: at(i, 11, 30),
      artworkId: photoId,
    });
  const doc = { objects, selectedIds: [], garment: { style: "tee", colorHex: "#ffffff", visible: true } };
  await page.evaluate(
    `window.__quorvexStore.getState().setDesignCanvas(${JSON.stringify({ doc, past: [], future: [], gestureBase: null })})`,
  );
  const total = objects.length;

  // Helpers in the page: a frame, and waiting for a condition checked on every DOM change.
  await page.evaluate(`
    window.__frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    window.__until = (test) => new Promise((resolve, reject) => {
      if (test()) return resolve();
      const o = new MutationObserver(() => { if (test()) { o.disconnect(); clearTimeout(late); resolve(); } });
      const late = setTimeout(() => { o.disconnect(); reject(new Error("the page never showed it: " + test)); }, 20000);
      o.observe(document.body, { subtree: true, childList: true, attributes: true });
    });
  `);

  // The anchor: the outlines as one SVG set by innerHTML into a holder of the stage's size.
  await page.evaluate(`(() => {
    const paths = ${JSON.stringify(paths)};
    const markup = '<svg width="900" height="900"><g transform="scale(2.5)">' + paths.map((d, i) => '<path transform="translate(' + ((i * 37) % 23) * 12 + ' ' + ((i * 53) % 23) * 12 + ')" d="' + d + '" fill="#336699"/>').join("") + '</g></svg>';
    window.__anchorMarkup = markup;
    window.__anchor = async (keep) => {
      const holder = document.createElement("div");
      holder.style.cssText = "position:fixed;left:0;top:0;width:900px;height:900px;z-index:-1";
      document.body.appendChild(holder);
      await window.__frame();
      const t = performance.now();
      holder.innerHTML = markup;
      holder.querySelector("g").getBBox();
      await window.__frame();
      const ms = performance.now() - t;
      if (!keep) holder.remove();
      return { ms, holder };
    };
  })()`);

  // One first draw: from CREATE's Prepare tab, choose the Design tab and wait until the stage holds
  // `count` layers (shown), they are laid out (laid) and a frame has passed; ms since the choice.
  // With `from` "PRINT" the draw starts in the PRINT area and switches to the Design tab at once;
  // with "area" it switches from PRINT to the Prepare tab and waits for that tab's frame only.
  await page.evaluate(`window.__firstDraw = async (count, from = "tab") => {
    const s = window.__quorvexStore.getState();
    if (from === "tab") {
      s.requestCreateMode("PREPARE");
      s.setArea("CREATE");
    } else s.setArea("PRINT");
    await window.__until(() => !document.querySelector("svg.design-stage") && (from !== "tab" || document.getElementById("create-tab-DESIGN")));
    await window.__frame();
    const t = performance.now();
    if (from === "tab") document.getElementById("create-tab-DESIGN").click();
    else {
      s.requestCreateMode(from === "area" ? "PREPARE" : "DESIGN");
      s.setArea("CREATE");
    }
    if (from === "area") {
      await window.__until(() => document.getElementById("create-tab-PREPARE"));
      document.body.getBoundingClientRect();
      await window.__frame();
      const ms = performance.now() - t;
      return [ms, ms, ms];
    }
    await window.__until(() => document.querySelector(".design-layers") && document.querySelectorAll(".design-layer").length >= count);
    const shown = performance.now() - t;
    document.querySelector(".design-layers").getBBox();
    const laid = performance.now() - t;
    await window.__frame();
    return [shown, laid, performance.now() - t];
  }`);

  // The canvas's draws and the anchor's alternate, so that both see the machine as it is then.
  const draws: number[] = [];
  const anchorDraws: number[] = [];
  const fromPrint: number[] = [];
  const areaSwitch: number[] = [];
  const firstDraw = async (from: string) =>
    (await page.evaluate(`window.__firstDraw(${total}, "${from}").then((p) => p[2])`)) as number;
  for (let run = 0; run <= runs; run++) {
    const ms = await firstDraw("tab");
    // The first switch also loads the CREATE area's code.
    if (run === 0) continue;
    draws.push(ms);
    anchorDraws.push((await page.evaluate("window.__anchor(false).then((a) => a.ms)")) as number);
  }
  // Apart, so that the anchor's runs above alternate with the canvas's alone.
  for (let run = 0; run < runs; run++) {
    fromPrint.push(await firstDraw("PRINT"));
    areaSwitch.push(await firstDraw("area"));
  }
  // What follows starts on the canvas.
  await firstDraw("tab");

  if (process.env.QUORVEX_BENCH_TRACE) {
    const canvasDraw = `(async () => {
      const s = window.__quorvexStore.getState();
      s.requestCreateMode("PREPARE");
      s.setArea("CREATE");
      await window.__until(() => !document.querySelector("svg.design-stage") && document.getElementById("create-tab-DESIGN"));
      await window.__frame();
      console.timeStamp("draw-start");
      document.getElementById("create-tab-DESIGN").click();
      await window.__until(() => document.querySelectorAll(".design-layer").length >= ${total});
      document.querySelector(".design-layers").getBBox();
      await window.__frame();
      console.timeStamp("draw-end");
    })()`;
    const anchorDraw = `(async () => {
      const { holder } = await window.__anchor(true);
      holder.remove();
    })()`;
    // The anchor times itself from inside; its window is marked around the whole call.
    const marked = (body: string) =>
      `(async () => { console.timeStamp("draw-start"); await ${body}; console.timeStamp("draw-end"); })()`;
    for (const [name, script] of [
      ["canvas", canvasDraw],
      ["anchor", marked(anchorDraw)],
    ] as const) {
      const summary = await traceSelfTimes(page, async () => {
        for (let i = 0; i < 3; i++) await page.evaluate(script);
      });
      console.log(`trace of 3 ${name} first draws, renderer main thread self time:`);
      for (const [event, ms] of summary.slice(0, 18))
        console.log(`  ${ms.toFixed(1).padStart(8)} ms  ${event}`);
    }
  }

  const anchors = (await page.evaluate(`(async () => {
    const { holder } = await window.__anchor(true);
    // One move per frame, as the drag's steps are taken: the first change after a frame has the
    // page schedule the next one, which a loop of changes without frames would pay only once.
    const moved = holder.querySelector("path");
    const moves = [];
    for (let i = 0; i < ${dragSteps}; i++) {
      await window.__frame();
      const t = performance.now();
      moved.setAttribute("transform", "translate(" + (i % 2 ? 10 : 11) + " 10)");
      moved.getBoundingClientRect();
      moves.push(performance.now() - t);
    }
    holder.remove();
    const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return { move: med(moves) };
  })()`)) as { move: number };
  const anchorDraw = median(anchorDraws);

  // The layer panel on the 500-layer document: opening it and scrolling its tree to the end, against
  // the same number of plain rows in a list of the same height, opened and scrolled the same way.
  const panel = (await page.evaluate(`(async () => {
    const steps = ${scrollSteps};
    const layers = () => [...document.querySelectorAll(".design-toolbar button")].find((b) => b.textContent === "Layers");
    // Each step scrolls a further part of the list and waits for the row now at the top, then a frame.
    const scrollThrough = async (list, rowAt) => {
      const t = performance.now();
      for (let k = 1; k <= steps; k++) {
        list.scrollTop = (k * (list.scrollHeight - list.clientHeight)) / steps;
        const top = Math.floor(list.scrollTop / ${rowHeight});
        await window.__until(() => rowAt(top));
        list.getBoundingClientRect();
        await window.__frame();
      }
      return performance.now() - t;
    };
    let t = performance.now();
    layers().click();
    await window.__until(() => document.querySelector(".design-tree .design-tree__row"));
    const tree = document.querySelector(".design-tree");
    tree.getBoundingClientRect();
    await window.__frame();
    const open = performance.now() - t;
    const scroll = await scrollThrough(tree, (i) => tree.querySelector('[aria-posinset="' + (i + 1) + '"]'));
    const drawn = tree.querySelectorAll(".design-tree__row").length;
    const inView = Math.ceil(tree.clientHeight / ${rowHeight});
    const height = tree.clientHeight;
    layers().click();
    await window.__until(() => !document.querySelector(".design-tree"));
    await window.__frame();

    const names = window.__quorvexStore.getState().designCanvas.doc.objects.map((o) => o.name).reverse();
    const holder = document.createElement("div");
    holder.style.cssText = "position:fixed;left:0;top:0;width:300px;z-index:-1";
    document.body.appendChild(holder);
    t = performance.now();
    holder.innerHTML = '<ul style="margin:0;padding:0;list-style:none;overflow-y:auto;height:' + height + 'px">' +
      names.map((n) => '<li style="height:${rowHeight}px">' + n + '</li>').join("") + "</ul>";
    const plain = holder.firstChild;
    plain.getBoundingClientRect();
    await window.__frame();
    const plainOpen = performance.now() - t;
    const plainScroll = await scrollThrough(plain, (i) => plain.children[i]);
    holder.remove();
    return { open, scroll, plainOpen, plainScroll, drawn, inView, rows: names.length };
  })()`)) as {
    open: number;
    scroll: number;
    plainOpen: number;
    plainScroll: number;
    drawn: number;
    inView: number;
    rows: number;
  };

  // A drag of one text layer by dispatched pointer events, Alt held so the steps do not snap.
  const steps = (await page.evaluate(`(async () => {
    const svg = document.querySelector("svg.design-stage");
    const r = svg.getBoundingClientRect();
    const s = Number(svg.dataset.scale), ox = Number(svg.dataset.offsetX), oy = Number(svg.dataset.offsetY);
    const layer = window.__quorvexStore.getState().designCanvas.doc.objects.find((o) => o.id === "t0");
    const mm = (x, y) => ({ clientX: r.left + ox + x * s, clientY: r.top + oy + y * s });
    const cx = layer.placement.xMm + layer.placement.widthMm / 2, cy = layer.placement.yMm + layer.placement.heightMm / 2;
    const ev = (type, p) => svg.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1,
      pointerType: "mouse", isPrimary: true, button: type === "pointermove" ? -1 : 0, buttons: type === "pointerup" ? 0 : 1,
      altKey: true, ...p }));
    ev("pointerdown", mm(cx, cy));
    await window.__frame();
    // The press picks the front-most layer under it; that one is dragged.
    const moving = window.__quorvexStore.getState().designCanvas.doc.selectedIds[0];
    // Looked up again only when the page replaced it: finding it among the stage's thousands of
    // elements is the bench's work, not the step's.
    let held = null;
    const el = () => (held?.isConnected ? held : (held = document.querySelector('[data-layer-id="' + moving + '"]')));
    const times = [];
    for (let i = 1; i <= ${dragSteps}; i++) {
      const before = el().getAttribute("transform");
      const t = performance.now();
      ev("pointermove", mm(cx + (i % 7) * 0.7 + 0.3, cy));
      await window.__until(() => el().getAttribute("transform") !== before);
      el().getBoundingClientRect();
      times.push(performance.now() - t);
      await window.__frame();
    }
    ev("pointerup", mm(cx, cy));
    const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    return med(times);
  })()`)) as number;

  await page.keyboard.press("b");
  const stroke = (await page.evaluate(`(async () => {
    const svg = document.querySelector("svg.design-stage");
    const r = svg.getBoundingClientRect();
    const s = Number(svg.dataset.scale), ox = Number(svg.dataset.offsetX), oy = Number(svg.dataset.offsetY);
    const mm = (x, y) => ({ clientX: r.left + ox + x * s, clientY: r.top + oy + y * s });
    const ev = (type, p) => svg.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1,
      pointerType: "pen", isPrimary: true, pressure: 0.6, button: type === "pointermove" ? -1 : 0,
      buttons: type === "pointerup" ? 0 : 1, ...p }));
    ev("pointerdown", mm(20, 20));
    const times = [];
    // The first copy's growing piece: its finished pieces are drawn once and never change.
    const preview = () => document.querySelector(".design-stroke-preview > g:first-child > path:last-child");
    for (let i = 1; i <= ${strokeSamples}; i++) {
      const before = preview()?.getAttribute("d");
      const t = performance.now();
      ev("pointermove", mm(20 + (i / ${strokeSamples}) * 250, 20 + 40 * Math.sin(i / 60)));
      await window.__until(() => preview() && preview().getAttribute("d") !== before);
      preview().getBoundingClientRect();
      times.push(performance.now() - t);
    }
    ev("pointerup", mm(270, 20));
    times.sort((a, b) => a - b);
    return { worst: times[times.length - 1], median: times[times.length >> 1], p99: times[Math.floor(times.length * 0.99)] };
  })()`)) as { worst: number; median: number; p99: number };

  const draw = median(draws);
  const drawOk = draw <= anchorDraw * 1.5;
  const stepOk = steps <= Math.max(anchors.move, 0.05) * 3;
  const strokeMax = stroke.worst;
  const strokeOk = strokeMax <= 16;
  const panelTime = panel.open + panel.scroll;
  const plainTime = panel.plainOpen + panel.plainScroll;
  // Only the rows in view are drawn, with a few either side of them.
  const windowed = panel.drawn <= panel.inView + 2 * 8 + 2;
  const panelOk = panelTime <= plainTime * 2 && windowed;
  failed = !(drawOk && stepOk && strokeOk && panelOk);
  console.log(
    `first draw (median of ${runs}): ${draw.toFixed(1)} ms against innerHTML ${anchorDraw.toFixed(1)} ms (${(draw / anchorDraw).toFixed(2)} ×, target ≤ 1.5 ×) ${drawOk ? "met" : "MISSED"}`,
  );
  console.log(
    `  from the PRINT area straight to the Design tab ${median(fromPrint).toFixed(1)} ms; the area switch alone (PRINT to the Prepare tab) ${median(areaSwitch).toFixed(1)} ms`,
  );
  console.log(
    `drag step (median of ${dragSteps}): ${steps.toFixed(2)} ms against setting a transform ${anchors.move.toFixed(3)} ms (${(steps / anchors.move).toFixed(1)} ×, target ≤ 3 ×) ${stepOk ? "met" : "MISSED"}`,
  );
  console.log(
    `brush stroke of ${strokeSamples} samples: longest move ${strokeMax.toFixed(1)} ms (target ≤ 16 ms) ${strokeOk ? "met" : "MISSED"}; median ${stroke.median.toFixed(1)} ms, 99th percentile ${stroke.p99.toFixed(1)} ms`,
  );
  console.log(
    `layer panel, opened and scrolled through in ${scrollSteps} steps: ${panelTime.toFixed(1)} ms (open ${panel.open.toFixed(1)}, scroll ${panel.scroll.toFixed(1)}) against ${panel.rows} plain rows ${plainTime.toFixed(1)} ms (${(panelTime / plainTime).toFixed(2)} ×, target ≤ 2 ×); ${panel.drawn} of ${panel.rows} rows drawn, ${panel.inView} in view ${panelOk ? "met" : "MISSED"}`,
  );

  if (process.env.QUORVEX_BENCH_PARTS) {
    // Where a first draw's time goes by kind of layer: the same draw of the document with only some
    // of its kinds, each phase against the anchor's, alternating as above. "in page" is the choice of
    // the tab until the layers are in the page (the render, the style and layout the stage's size
    // reading forces, the layers' elements); "laid out" adds the layout still due; "frame" the next
    // frame.
    const kinds: [string, (o: { kind: string }) => boolean][] = [
      ["no layers", () => false],
      ["paths", (o) => o.kind === "path"],
      ["paths and texts", (o) => o.kind !== "image"],
      ["paths and images", (o) => o.kind !== "text"],
      ["all", () => true],
    ];
    const phases = (rows: number[][]) =>
      [0, 1, 2].map((k) => median(rows.map((r) => r[k]!)).toFixed(1)).join(" / ");
    console.log(
      "first draw by kind of layer, median ms in page / laid out / frame (canvas; innerHTML of the paths):",
    );
    for (const [name, keep] of kinds) {
      const some = objects.filter((o) => keep(o as { kind: string }));
      const partDoc = { ...doc, objects: some };
      await page.evaluate(
        `window.__quorvexStore.getState().setDesignCanvas(${JSON.stringify({ doc: partDoc, past: [], future: [], gestureBase: null })})`,
      );
      const canvasRows: number[][] = [];
      const anchorRows: number[][] = [];
      for (let run = 0; run <= runs; run++) {
        const canvas = (await page.evaluate(`window.__firstDraw(${some.length})`)) as number[];
        const anchor = (await page.evaluate(`(async () => {
          const holder = document.createElement("div");
          holder.style.cssText = "position:fixed;left:0;top:0;width:900px;height:900px;z-index:-1";
          document.body.appendChild(holder);
          await window.__frame();
          const t = performance.now();
          holder.innerHTML = window.__anchorMarkup;
          const shown = performance.now() - t;
          holder.querySelector("g").getBBox();
          const laid = performance.now() - t;
          await window.__frame();
          const ms = performance.now() - t;
          holder.remove();
          return [shown, laid, ms];
        })()`)) as number[];
        if (run === 0) continue;
        canvasRows.push(canvas);
        anchorRows.push(anchor);
      }
      console.log(`  ${name.padEnd(17)} ${phases(canvasRows)}  against ${phases(anchorRows)}`);
    }
  }
} finally {
  await context.close();
  await stopServer(server);
  await rm(scratch, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
