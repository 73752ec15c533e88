// The shirt rescue's picture work: finding the shirt colour, the print and the stray marks on a
// true-size photo of the printable area, the zones where new ink may go, the words sent to the
// engine, and the composite that keeps only ink that may be added. Pure functions over RGBA
// arrays and 0/1 masks, so they run the same in a worker and in tests.

export type Rgba = { width: number; height: number; data: Uint8ClampedArray };
export type Mask = Uint8Array;
export type Rgb = [number, number, number];

export type Mode = "AROUND" | "FIX_MARKS";

export type Mark = { id: number; cx: number; cy: number; r: number; areaPx: number };

export type Analysis = {
  width: number;
  height: number;
  shirt: Rgb;
  inkT: number;
  rawInk: Mask;
  artwork: Mask;
  markOf: Int32Array;
  marks: Mark[];
  bareShirtPx: number;
};

export type Outcome<T> = { ok: true; value: T } | { ok: false; message: string };

export const luma = (r: number, g: number, b: number): number => 0.299 * r + 0.587 * g + 0.114 * b;

const distance = (a: ArrayLike<number>, i: number, b: ArrayLike<number>, j: number): number =>
  Math.hypot(a[i]! - b[j]!, a[i + 1]! - b[j + 1]!, a[i + 2]! - b[j + 2]!);

const distanceTo = (a: ArrayLike<number>, i: number, c: Rgb): number =>
  Math.hypot(a[i]! - c[0], a[i + 1]! - c[1], a[i + 2]! - c[2]);

const opaqueAt = (p: Rgba, k: number): boolean => p.data[k * 4 + 3]! >= 128;

// ---- masks (8-neighbourhood) ----

export function dilate(m: Mask, w: number, h: number, n: number): Mask {
  let cur = m;
  for (let pass = 0; pass < n; pass++) {
    const out = new Uint8Array(cur);
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const k = y * w + x;
        if (cur[k]) continue;
        search: for (let dy = -1; dy <= 1; dy++) {
          const yy = y + dy;
          if (yy < 0 || yy >= h) continue;
          for (let dx = -1; dx <= 1; dx++) {
            const xx = x + dx;
            if (xx < 0 || xx >= w) continue;
            if (cur[yy * w + xx]) {
              out[k] = 1;
              break search;
            }
          }
        }
      }
    cur = out;
  }
  return n > 0 ? cur : new Uint8Array(m);
}

const complement = (m: Mask): Mask => m.map((v) => (v ? 0 : 1));
export const erode = (m: Mask, w: number, h: number, n: number): Mask =>
  complement(dilate(complement(m), w, h, n));
export const opening = (m: Mask, w: number, h: number, n: number): Mask => dilate(erode(m, w, h, n), w, h, n);
export const closing = (m: Mask, w: number, h: number, n: number): Mask => erode(dilate(m, w, h, n), w, h, n);

/** Set pixels on the picture's edge or with an unset 4-neighbour. */
export function outline(m: Mask, w: number, h: number): Mask {
  const out = new Uint8Array(m.length);
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const k = y * w + x;
      if (!m[k]) continue;
      if (x === 0 || y === 0 || x === w - 1 || y === h - 1) out[k] = 1;
      else if (!m[k - 1] || !m[k + 1] || !m[k - w] || !m[k + w]) out[k] = 1;
    }
  return out;
}

export const union = (a: Mask, b: Mask): Mask => a.map((v, i) => (v || b[i] ? 1 : 0));
export const minus = (a: Mask, b: Mask): Mask => a.map((v, i) => (v && !b[i] ? 1 : 0));
export const count = (m: Mask): number => m.reduce((s, v) => s + (v ? 1 : 0), 0);

/** 8-connected components: a label per pixel (0 unset, then 1, 2, … in scan order) and their number. */
export function components(m: Mask, w: number, h: number): { labels: Int32Array; n: number } {
  const labels = new Int32Array(m.length);
  const stack: number[] = [];
  let n = 0;
  for (let start = 0; start < m.length; start++) {
    if (!m[start] || labels[start]) continue;
    n++;
    labels[start] = n;
    stack.push(start);
    while (stack.length) {
      const k = stack.pop()!;
      const x = k % w;
      const y = (k - x) / w;
      for (let dy = -1; dy <= 1; dy++)
        for (let dx = -1; dx <= 1; dx++) {
          const xx = x + dx;
          const yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          const j = yy * w + xx;
          if (m[j] && !labels[j]) {
            labels[j] = n;
            stack.push(j);
          }
        }
    }
  }
  return { labels, n };
}

// ---- analysis ----

export const shirtRefusal =
  "The shirt colour could not be found: the edge of the printable area does not look like one even " +
  "shirt colour, or almost all of the area is covered. Artwork may reach the edge, the lighting may " +
  "be uneven, or the photo is too dark. Even out the light and capture again.";

function median(values: Uint32Array, n: number): number {
  let run = 0;
  for (let v = 0; v < 256; v++) {
    run += values[v]!;
    if (run * 2 >= n) return v;
  }
  return 255;
}

function medianColour(p: Rgba, take: (k: number) => boolean): { colour: Rgb; n: number } {
  const hist = [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)];
  let n = 0;
  for (let k = 0; k < p.width * p.height; k++) {
    if (!opaqueAt(p, k) || !take(k)) continue;
    n++;
    for (let c = 0; c < 3; c++) hist[c]![p.data[k * 4 + c]!]!++;
  }
  return { colour: [median(hist[0]!, n), median(hist[1]!, n), median(hist[2]!, n)], n };
}

export function analyse(photo: Rgba, pxPerMm: number): Outcome<Analysis> {
  const { width: w, height: h, data } = photo;
  const size = w * h;
  const band = Math.max(2, Math.round(0.05 * Math.min(w, h)));
  const inBand = (k: number) => {
    const x = k % w;
    const y = (k - x) / w;
    return x < band || y < band || x >= w - band || y >= h - band;
  };
  const fromBand = medianColour(photo, inBand);
  const shirt = fromBand.n >= 100 ? fromBand.colour : medianColour(photo, () => true).colour;
  const inkT = luma(...shirt) >= 170 ? 40 : 60;
  const rawInk = new Uint8Array(size);
  let opaque = 0;
  let bare = 0;
  let bandOpaque = 0;
  let bandBare = 0;
  for (let k = 0; k < size; k++) {
    if (!opaqueAt(photo, k)) continue;
    opaque++;
    const ink = distanceTo(data, k * 4, shirt) > inkT;
    if (ink) rawInk[k] = 1;
    else bare++;
    if (inBand(k)) {
      bandOpaque++;
      if (!ink) bandBare++;
    }
  }
  if (opaque === 0 || bandOpaque === 0 || bandBare < 0.6 * bandOpaque || bare < 0.25 * opaque)
    return { ok: false, message: shirtRefusal };

  const clean = opening(rawInk, w, h, 1);
  const v = Math.max(1, Math.round(4 * pxPerMm));
  const { labels, n } = components(dilate(clean, w, h, v), w, h);
  const cleanCount = new Float64Array(n + 1);
  for (let k = 0; k < size; k++) if (clean[k]) cleanCount[labels[k]!]!++;
  const artLimit = 150 * pxPerMm * pxPerMm;
  const artPixels = new Uint8Array(size);
  const markOf = new Int32Array(size);
  const markIdOf = new Int32Array(n + 1);
  const acc: { sx: number; sy: number; n: number; x0: number; y0: number; x1: number; y1: number }[] = [];
  for (let k = 0; k < size; k++) {
    const label = labels[k]!;
    if (!rawInk[k] || !label) continue;
    if (cleanCount[label]! > artLimit) {
      artPixels[k] = 1;
      continue;
    }
    if (!markIdOf[label]) {
      acc.push({ sx: 0, sy: 0, n: 0, x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity });
      markIdOf[label] = acc.length;
    }
    const id = markIdOf[label]!;
    markOf[k] = id;
    const a = acc[id - 1]!;
    const x = k % w;
    const y = (k - x) / w;
    a.sx += x;
    a.sy += y;
    a.n++;
    a.x0 = Math.min(a.x0, x);
    a.y0 = Math.min(a.y0, y);
    a.x1 = Math.max(a.x1, x);
    a.y1 = Math.max(a.y1, y);
  }
  const marks = acc.map((a, i) => ({
    id: i + 1,
    cx: a.sx / a.n,
    cy: a.sy / a.n,
    r: Math.max(a.x1 - a.x0 + 1, a.y1 - a.y0 + 1) / 2 + 1,
    areaPx: a.n,
  }));
  const artwork = union(closing(artPixels, w, h, v), artPixels);
  return {
    ok: true,
    value: { width: w, height: h, shirt, inkT, rawInk, artwork, markOf, marks, bareShirtPx: bare },
  };
}

// ---- zones ----

export type Zones = { interior: Mask; band: Mask; protect: Mask; work: Mask };

export function zones(
  a: Analysis,
  mode: Mode,
  t: number,
  b: number,
  confirmed: ReadonlySet<number>,
  brush: Mask | null,
): Zones {
  const { width: w, height: h } = a;
  const interior = b > 0 ? erode(a.artwork, w, h, b) : new Uint8Array(a.artwork);
  const band = b > 0 ? minus(a.artwork, interior) : new Uint8Array(a.artwork.length);
  const other = a.rawInk.map((v, k) =>
    v && !a.artwork[k] && !(mode === "FIX_MARKS" && a.markOf[k]) ? 1 : 0,
  );
  const protect = union(b > 0 ? interior : dilate(a.artwork, w, h, t), dilate(other, w, h, t));
  let work: Mask = new Uint8Array(a.artwork.length);
  if (mode === "FIX_MARKS") {
    const seed = a.markOf.map((id, k) => ((id && confirmed.has(id)) || brush?.[k] ? 1 : 0));
    work = dilate(Uint8Array.from(seed), w, h, t);
  }
  return { interior, band, protect, work };
}

// ---- words for the engine ----

/** The thirds each part of the work zone lies in, each once: "the top left and the centre". */
export function places(work: Mask, w: number, h: number): string {
  const { labels, n } = components(work, w, h);
  const sx = new Float64Array(n + 1);
  const sy = new Float64Array(n + 1);
  const c = new Float64Array(n + 1);
  for (let k = 0; k < labels.length; k++) {
    const l = labels[k]!;
    if (!l) continue;
    sx[l]! += k % w;
    sy[l]! += Math.floor(k / w);
    c[l]!++;
  }
  const names: string[] = [];
  for (let l = 1; l <= n; l++) {
    const x = sx[l]! / c[l]!;
    const y = sy[l]! / c[l]!;
    const v = y < h / 3 ? "top" : y > (2 * h) / 3 ? "bottom" : "";
    const u = x < w / 3 ? "left" : x > (2 * w) / 3 ? "right" : "";
    const name = [v, u].filter(Boolean).join(" ") || "centre";
    if (!names.includes(name)) names.push(name);
  }
  const the = names.map((s) => `the ${s}`);
  if (the.length <= 1) return the.join("");
  return `${the.slice(0, -1).join(", ")} and ${the[the.length - 1]}`;
}

const coverWords = /\b(background|backdrop|cover|covers|fill|fills|everywhere)\b|\ball over\b/i;

export function rescuePrompt(idea: string, mode: Mode, blending: boolean, where: string): Outcome<string> {
  const text = idea.replace(/[.\s]+$/, "");
  if (text.trim() === "") return { ok: false, message: "Type your design idea first." };
  const base = "Flat full-frame artwork seen straight on.";
  const tail =
    " The picture in the middle stays exactly the same, same size and same place" +
    (blending ? ", blending softly only into its outer edge." : ".");
  if (mode === "FIX_MARKS")
    return {
      ok: true,
      value: `${base} Cover the small stray marks and ink spots${where ? ` at ${where}` : ""} with: ${text}.${tail} Everything else stays the same.`,
    };
  if (coverWords.test(text))
    return {
      ok: true,
      value: `${base} Replace the plain background everywhere with: ${text}, filling the image edge to edge.${tail}`,
    };
  return {
    ok: true,
    value: `${base} On the plain background around the picture in the middle, add: ${text}.${tail}`,
  };
}

export const ideaShortcuts: readonly { label: string; idea: string }[] = [
  { label: "Paint splatter art", idea: "make the mistakes look intentional, like paint splatter art" },
  { label: "Cover with design", idea: "cover the marks with small design elements that match the artwork" },
  { label: "Frame or border", idea: "add a decorative frame or border around the artwork" },
];

export function addIdea(current: string, idea: string): string {
  const stripped = current.replace(/[.,; ]+$/, "");
  if (stripped === "") return idea.charAt(0).toUpperCase() + idea.slice(1);
  if (stripped.toLowerCase().includes(idea.toLowerCase())) return current;
  return `${stripped}, ${idea}`;
}

// ---- pictures for the engine ----

/** The photo with every transparent pixel in the shirt colour. */
export function sourcePicture(photo: Rgba, shirt: Rgb): Rgba {
  const data = new Uint8ClampedArray(photo.data);
  for (let k = 0; k < photo.width * photo.height; k++)
    if (data[k * 4 + 3]! < 128) data.set([shirt[0], shirt[1], shirt[2], 255], k * 4);
    else data[k * 4 + 3] = 255;
  return { width: photo.width, height: photo.height, data };
}

/** `p` placed at (left, top) on a `width` × `height` picture of `fill`. */
export function padPicture(
  p: Rgba,
  width: number,
  height: number,
  left: number,
  top: number,
  fill: [number, number, number, number],
): Rgba {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let k = 0; k < width * height; k++) data.set(fill, k * 4);
  for (let y = 0; y < p.height; y++)
    data.set(p.data.subarray(y * p.width * 4, (y + 1) * p.width * 4), ((y + top) * width + left) * 4);
  return { width, height, data };
}

/** Transparent where new ink may go, opaque black elsewhere, padded like the source. */
export function editMask(
  open: Mask,
  w: number,
  h: number,
  width: number,
  height: number,
  left: number,
  top: number,
): Rgba {
  const inner: Rgba = { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
  for (let k = 0; k < w * h; k++) if (!open[k]) inner.data[k * 4 + 3] = 255;
  return padPicture(inner, width, height, left, top, [0, 0, 0, 255]);
}

/** Nearest-neighbour scaling, no smoothing. */
export function scaleNearest(p: Rgba, width: number, height: number): Rgba {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    const sy = Math.min(p.height - 1, Math.floor(((y + 0.5) * p.height) / height));
    for (let x = 0; x < width; x++) {
      const sx = Math.min(p.width - 1, Math.floor(((x + 0.5) * p.width) / width));
      const s = (sy * p.width + sx) * 4;
      data.set(p.data.subarray(s, s + 4), (y * width + x) * 4);
    }
  }
  return { width, height, data };
}

export function crop(p: Rgba, left: number, top: number, width: number, height: number): Rgba {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++)
    data.set(
      p.data.subarray(((y + top) * p.width + left) * 4, ((y + top) * p.width + left + width) * 4),
      y * width * 4,
    );
  return { width, height, data };
}

/** Scaled to cover `width` × `height` and centre-cropped. */
export function coverCrop(p: Rgba, width: number, height: number): Rgba {
  const scale = Math.max(width / p.width, height / p.height);
  const sw = Math.max(width, Math.round(p.width * scale));
  const sh = Math.max(height, Math.round(p.height * scale));
  return crop(
    scaleNearest(p, sw, sh),
    Math.floor((sw - width) / 2),
    Math.floor((sh - height) / 2),
    width,
    height,
  );
}

// ---- composite ----

export type Composite = {
  layer: Rgba;
  protect: Mask;
  interior: Mask;
  band: Mask;
  layerPx: number;
  coverage: number;
  shift: { dx: number; dy: number };
};

export type CompositeInput = {
  photo: Rgba;
  picture: Rgba;
  fromAi: boolean;
  analysis: Analysis;
  mode: Mode;
  toleranceMm: number;
  blending: boolean;
  blendMm: number;
  pxPerMm: number;
  confirmed: ReadonlySet<number>;
  brush: Mask | null;
};

/** The shift of `ai` against `photo` with the least mean luma difference, slightly preferring small shifts. */
export function alignmentShift(photo: Rgba, ai: Rgba, pxPerMm: number): { dx: number; dy: number } {
  const { width: w, height: h } = photo;
  const n = Math.min(24, Math.max(8, Math.ceil(3 * pxPerMm)));
  const s = Math.max(1, Math.round(Math.sqrt((w * h) / 20000)));
  const lp = new Float32Array(w * h);
  const la = new Float32Array(w * h);
  for (let k = 0; k < w * h; k++) {
    lp[k] = luma(photo.data[k * 4]!, photo.data[k * 4 + 1]!, photo.data[k * 4 + 2]!);
    la[k] = luma(ai.data[k * 4]!, ai.data[k * 4 + 1]!, ai.data[k * 4 + 2]!);
  }
  let best = { dx: 0, dy: 0 };
  let bestScore = Infinity;
  for (let dy = -n; dy <= n; dy++)
    for (let dx = -n; dx <= n; dx++) {
      let sum = 0;
      let samples = 0;
      for (let y = n; y < h - n; y += s)
        for (let x = n; x < w - n; x += s) {
          sum += Math.abs(lp[y * w + x]! - la[(y + dy) * w + x + dx]!);
          samples++;
        }
      if (!samples) return best;
      const score = sum / samples + 0.000001 * (dx * dx + dy * dy);
      if (score < bestScore) {
        bestScore = score;
        best = { dx, dy };
      }
    }
  return best;
}

const growOrder: readonly [number, number][] = [
  [-1, 0],
  [1, 0],
  [0, -1],
  [0, 1],
  [-1, -1],
  [1, -1],
  [-1, 1],
  [1, 1],
];

export function composite(input: CompositeInput): Outcome<Composite> {
  const { photo, picture, analysis: a, mode, pxPerMm } = input;
  if (photo.width !== picture.width || photo.height !== picture.height)
    return { ok: false, message: "The AI picture and the photo are different sizes." };
  const { width: w, height: h } = photo;
  const t = Math.max(0, Math.round(input.toleranceMm * pxPerMm));
  const b =
    input.blending && input.fromAi ? Math.max(0, Math.round(Math.min(8, input.blendMm) * pxPerMm)) : 0;
  const z = zones(a, mode, t, b, input.confirmed, input.brush);
  const shift = input.fromAi ? alignmentShift(photo, picture, pxPerMm) : { dx: 0, dy: 0 };
  const r = Math.max(1, Math.min(3, Math.round(0.7 * pxPerMm)));
  const ink = new Uint8Array(w * h);
  const colour = new Uint8ClampedArray(w * h * 4);
  const pd = photo.data;
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) {
      const k = y * w + x;
      if (z.protect[k] || (mode === "FIX_MARKS" && !z.work[k]) || pd[k * 4 + 3]! < 128) continue;
      const ax = x + shift.dx;
      const ay = y + shift.dy;
      if (ax < 0 || ay < 0 || ax >= w || ay >= h) continue;
      const ai = (ay * w + ax) * 4;
      if (picture.data[ai + 3]! < 128 || distanceTo(picture.data, ai, a.shirt) <= a.inkT) continue;
      let reproduced = false;
      for (let yy = Math.max(0, y - r); yy <= Math.min(h - 1, y + r) && !reproduced; yy++)
        for (let xx = Math.max(0, x - r); xx <= Math.min(w - 1, x + r); xx++)
          if (distance(pd, (yy * w + xx) * 4, picture.data, ai) <= 48) {
            reproduced = true;
            break;
          }
      if (reproduced) continue;
      ink[k] = 1;
      colour.set([picture.data[ai]!, picture.data[ai + 1]!, picture.data[ai + 2]!, 255], k * 4);
    }
  let kept = opening(ink, w, h, 1);
  if (mode === "FIX_MARKS")
    for (let pass = 0; pass < t; pass++) {
      const next = new Uint8Array(kept);
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) {
          const k = y * w + x;
          if (!z.work[k] || kept[k] || z.protect[k]) continue;
          for (const [dx, dy] of growOrder) {
            const xx = x + dx;
            const yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h || !kept[yy * w + xx]) continue;
            next[k] = 1;
            colour.copyWithin(k * 4, (yy * w + xx) * 4, (yy * w + xx) * 4 + 4);
            break;
          }
        }
      kept = next;
    }
  const layer: Rgba = { width: w, height: h, data: new Uint8ClampedArray(w * h * 4) };
  let layerPx = 0;
  let onBare = 0;
  for (let k = 0; k < w * h; k++) {
    if (!kept[k] || z.protect[k]) continue;
    layer.data.set(colour.subarray(k * 4, k * 4 + 4), k * 4);
    layerPx++;
    if (!a.rawInk[k]) onBare++;
  }
  return {
    ok: true,
    value: {
      layer,
      protect: z.protect,
      interior: z.interior,
      band: z.band,
      layerPx,
      coverage: a.bareShirtPx ? onBare / a.bareShirtPx : 0,
      shift,
    },
  };
}

/** The preview sentence for a composite. */
export function previewSentence(c: Composite, pxPerMm: number, fromAi: boolean): string {
  const cm2 = c.layerPx / (pxPerMm * pxPerMm) / 100;
  let s = `New ink: ${cm2.toFixed(1)} cm² (${Math.round(c.coverage * 100)}% of the bare shirt).`;
  if (c.layerPx === 0)
    s += fromAi
      ? " The AI added nothing that may be printed, so there is nothing to print."
      : " The picture adds nothing that may be printed here, so there is nothing to print.";
  return s;
}

/** Whether the user should be asked before using the layer: AI pictures covering over 35 %. */
export const needsCoverageWarning = (c: Composite, fromAi: boolean): boolean => fromAi && c.coverage > 0.35;

/** "{n} mistakes found, {k} confirmed, {u} marked by you." */
export function mistakeLine(found: number, confirmed: number, brushRegions: number): string {
  return `${found} ${found === 1 ? "mistake" : "mistakes"} found, ${confirmed} confirmed${brushRegions ? `, ${brushRegions} marked by you` : ""}.`;
}

// ---- capture ----

export type Printable = { leftMm: number; topMm: number; widthMm: number; heightMm: number };

/**
 * The printable area at working size, each pixel sampled bilinearly from the camera frame where
 * `project` puts its platen point; points more than half a pixel outside the frame stay transparent.
 */
export function resample(
  frame: Rgba,
  project: (xMm: number, yMm: number) => { x: number; y: number } | null,
  area: Printable,
  width: number,
  height: number,
): Rgba {
  const out = new Uint8ClampedArray(width * height * 4);
  const fw = frame.width;
  const fh = frame.height;
  const f = frame.data;
  for (let j = 0; j < height; j++)
    for (let i = 0; i < width; i++) {
      const p = project(
        area.leftMm + ((i + 0.5) * area.widthMm) / width,
        area.topMm + ((j + 0.5) * area.heightMm) / height,
      );
      if (!p || p.x < -0.5 || p.y < -0.5 || p.x > fw + 0.5 || p.y > fh + 0.5) continue;
      const sx = p.x - 0.5;
      const sy = p.y - 0.5;
      const x0 = Math.floor(sx);
      const y0 = Math.floor(sy);
      const fx = sx - x0;
      const fy = sy - y0;
      const cx = (x: number) => Math.min(fw - 1, Math.max(0, x));
      const cy = (y: number) => Math.min(fh - 1, Math.max(0, y));
      const a = (cy(y0) * fw + cx(x0)) * 4;
      const b = (cy(y0) * fw + cx(x0 + 1)) * 4;
      const c = (cy(y0 + 1) * fw + cx(x0)) * 4;
      const d = (cy(y0 + 1) * fw + cx(x0 + 1)) * 4;
      const o = (j * width + i) * 4;
      for (let ch = 0; ch < 3; ch++)
        out[o + ch] =
          (f[a + ch]! * (1 - fx) + f[b + ch]! * fx) * (1 - fy) +
          (f[c + ch]! * (1 - fx) + f[d + ch]! * fx) * fy;
      out[o + 3] = 255;
    }
  return { width, height, data: out };
}

/** The share of transparent pixels. */
export function transparentShare(p: Rgba): number {
  let n = 0;
  for (let k = 0; k < p.width * p.height; k++) if (p.data[k * 4 + 3]! < 128) n++;
  return n / (p.width * p.height);
}

export const outsideWarning =
  "Part of the printable area is outside the camera picture. Nothing will be printed there.";
