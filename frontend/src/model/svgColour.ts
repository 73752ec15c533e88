// CSS colours as SVG files write them: the named colours, #rgb(a) and #rrggbb(aa), rgb()/rgba() and
// hsl()/hsla(), each read into a hex colour and an alpha.

export type Colour = { hex: string; alpha: number };

const named =
  "aliceblue:f0f8ff antiquewhite:faebd7 aqua:00ffff aquamarine:7fffd4 azure:f0ffff beige:f5f5dc bisque:ffe4c4 " +
  "black:000000 blanchedalmond:ffebcd blue:0000ff blueviolet:8a2be2 brown:a52a2a burlywood:deb887 " +
  "cadetblue:5f9ea0 chartreuse:7fff00 chocolate:d2691e coral:ff7f50 cornflowerblue:6495ed cornsilk:fff8dc " +
  "crimson:dc143c cyan:00ffff darkblue:00008b darkcyan:008b8b darkgoldenrod:b8860b darkgray:a9a9a9 " +
  "darkgreen:006400 darkgrey:a9a9a9 darkkhaki:bdb76b darkmagenta:8b008b darkolivegreen:556b2f " +
  "darkorange:ff8c00 darkorchid:9932cc darkred:8b0000 darksalmon:e9967a darkseagreen:8fbc8f " +
  "darkslateblue:483d8b darkslategray:2f4f4f darkslategrey:2f4f4f darkturquoise:00ced1 darkviolet:9400d3 " +
  "deeppink:ff1493 deepskyblue:00bfff dimgray:696969 dimgrey:696969 dodgerblue:1e90ff firebrick:b22222 " +
  "floralwhite:fffaf0 forestgreen:228b22 fuchsia:ff00ff gainsboro:dcdcdc ghostwhite:f8f8ff gold:ffd700 " +
  "goldenrod:daa520 gray:808080 green:008000 greenyellow:adff2f grey:808080 honeydew:f0fff0 hotpink:ff69b4 " +
  "indianred:cd5c5c indigo:4b0082 ivory:fffff0 khaki:f0e68c lavender:e6e6fa lavenderblush:fff0f5 " +
  "lawngreen:7cfc00 lemonchiffon:fffacd lightblue:add8e6 lightcoral:f08080 lightcyan:e0ffff " +
  "lightgoldenrodyellow:fafad2 lightgray:d3d3d3 lightgreen:90ee90 lightgrey:d3d3d3 lightpink:ffb6c1 " +
  "lightsalmon:ffa07a lightseagreen:20b2aa lightskyblue:87cefa lightslategray:778899 lightslategrey:778899 " +
  "lightsteelblue:b0c4de lightyellow:ffffe0 lime:00ff00 limegreen:32cd32 linen:faf0e6 magenta:ff00ff " +
  "maroon:800000 mediumaquamarine:66cdaa mediumblue:0000cd mediumorchid:ba55d3 mediumpurple:9370db " +
  "mediumseagreen:3cb371 mediumslateblue:7b68ee mediumspringgreen:00fa9a mediumturquoise:48d1cc " +
  "mediumvioletred:c71585 midnightblue:191970 mintcream:f5fffa mistyrose:ffe4e1 moccasin:ffe4b5 " +
  "navajowhite:ffdead navy:000080 oldlace:fdf5e6 olive:808000 olivedrab:6b8e23 orange:ffa500 " +
  "orangered:ff4500 orchid:da70d6 palegoldenrod:eee8aa palegreen:98fb98 paleturquoise:afeeee " +
  "palevioletred:db7093 papayawhip:ffefd5 peachpuff:ffdab9 peru:cd853f pink:ffc0cb plum:dda0dd " +
  "powderblue:b0e0e6 purple:800080 rebeccapurple:663399 red:ff0000 rosybrown:bc8f8f royalblue:4169e1 " +
  "saddlebrown:8b4513 salmon:fa8072 sandybrown:f4a460 seagreen:2e8b57 seashell:fff5ee sienna:a0522d " +
  "silver:c0c0c0 skyblue:87ceeb slateblue:6a5acd slategray:708090 slategrey:708090 snow:fffafa " +
  "springgreen:00ff7f steelblue:4682b4 tan:d2b48c teal:008080 thistle:d8bfd8 tomato:ff6347 " +
  "turquoise:40e0d0 violet:ee82ee wheat:f5deb3 white:ffffff whitesmoke:f5f5f5 yellow:ffff00 " +
  "yellowgreen:9acd32";
const namedColours = new Map(named.split(" ").map((pair) => pair.split(":") as [string, string]));

const number = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
const num = (t: string): number | null => (number.test(t) ? Number(t) : null);
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
const hex2 = (v: number) =>
  Math.round(clamp(v, 0, 255))
    .toString(16)
    .padStart(2, "0");
const rgbHex = (r: number, g: number, b: number) => `#${hex2(r)}${hex2(g)}${hex2(b)}`;

/** A channel: a number 0..255 or a percentage. */
function channel(t: string): number | null {
  if (t.endsWith("%")) {
    const v = num(t.slice(0, -1));
    return v === null ? null : (v / 100) * 255;
  }
  return num(t);
}

function alphaOf(t: string | undefined): number | null {
  if (t === undefined) return 1;
  if (t.endsWith("%")) {
    const v = num(t.slice(0, -1));
    return v === null ? null : clamp(v / 100, 0, 1);
  }
  const v = num(t);
  return v === null ? null : clamp(v, 0, 1);
}

function args(body: string): string[] {
  const slash = body.split("/");
  const main = slash[0]!
    .trim()
    .split(/\s*,\s*|\s+/)
    .filter(Boolean);
  return slash.length === 2 ? [...main, slash[1]!.trim()] : main;
}

function hue(t: string): number | null {
  const m = /^(.*?)(deg)?$/.exec(t);
  const v = num(m![1]!);
  return v === null ? null : ((v % 360) + 360) % 360;
}

function hslToRgb(h: number, s: number, l: number): [number, number, number] {
  const a = s * Math.min(l, 1 - l);
  const f = (n: number) => {
    const k = (n + h / 30) % 12;
    return (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))) * 255;
  };
  return [f(0), f(8), f(4)];
}

/** A colour, or null when the text is not one. */
export function readColour(text: string): Colour | null {
  const t = text.trim().toLowerCase();
  const found = namedColours.get(t);
  if (found) return { hex: `#${found}`, alpha: 1 };
  let m = /^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(t);
  if (m) {
    let d = m[1]!;
    if (d.length <= 4) d = [...d].map((c) => c + c).join("");
    return { hex: `#${d.slice(0, 6)}`, alpha: d.length === 8 ? parseInt(d.slice(6), 16) / 255 : 1 };
  }
  m = /^(rgba?|hsla?)\(([^()]*)\)$/.exec(t);
  if (!m) return null;
  const parts = args(m[2]!);
  if (parts.length !== 3 && parts.length !== 4) return null;
  const alpha = alphaOf(parts[3]);
  if (alpha === null) return null;
  if (m[1]!.startsWith("rgb")) {
    const [r, g, b] = parts.slice(0, 3).map(channel);
    if (r == null || g == null || b == null) return null;
    return { hex: rgbHex(r, g, b), alpha };
  }
  const h = hue(parts[0]!);
  const pct = (p: string) => (p.endsWith("%") ? num(p.slice(0, -1)) : null);
  const s = pct(parts[1]!);
  const l = pct(parts[2]!);
  if (h === null || s === null || l === null) return null;
  const [r, g, b] = hslToRgb(h, clamp(s / 100, 0, 1), clamp(l / 100, 0, 1));
  return { hex: rgbHex(r, g, b), alpha };
}
