// The XML reader behind the SVG importer. Written for hostile files: no DOM parser is involved, the
// text never reaches the page as markup, nothing is fetched, and every limit refuses the whole file.
// Entities come only from the file's own internal subset and only with a literal value: an entity
// declared SYSTEM or PUBLIC (an address, not a value) or a parameter entity gets none, so nothing is
// read from disk or the network, and entities that refer to each other end in the expansion refusal
// at once instead of recursing.

export type XmlText = { text: string };
export type XmlElement = {
  /** The qualified name as written. */
  name: string;
  /** The name without its prefix. */
  local: string;
  attrs: Record<string, string>;
  children: (XmlElement | XmlText)[];
  line: number;
  /** The namespace bound to the element's prefix, when one is declared. */
  ns?: string;
};

export const xmlLimits = {
  elements: 20_000,
  depth: 256,
  entityValue: 65_536,
  expansion: 1_048_576,
} as const;

export type XmlRead =
  { ok: true; root: XmlElement; removedChars: number } | { ok: false; error: string; tooLarge?: boolean };

class XmlFailure {
  constructor(
    readonly error: string,
    readonly tooLarge = false,
  ) {}
}

const refusedRather =
  "It was refused rather than read: real SVGs use entities only for short values such as namespace URIs.";
export const tooManyElements = (limit: number) =>
  `The file has more than ${limit} elements, the import limit. It was refused rather than partly imported; simplify it in the design tool that made it (or split it into several files) and import again.`;
export const tooDeep = (limit: number, line: number) =>
  `The file nests elements more than ${limit} levels deep (line ${line}), the import limit. It was refused rather than partly imported; flatten the groups in the design tool that made it (ungroup, or release compound groups) and import again.`;
export const entityTooLong = (name: string, limit: number) =>
  `The file declares an entity "${name}" longer than ${limit} characters, the import limit. ${refusedRather}`;
export const expansionTooLarge = (limit: number) =>
  `The file's entity declarations expand to more than ${limit} characters, the import limit. ${refusedRather}`;

/** Controls other than tab, line feed and carriage return, lone surrogates, U+FFFE and U+FFFF. */
function allowedAt(text: string, i: number): boolean {
  const c = text.charCodeAt(i);
  if (c < 0x20) return c === 0x9 || c === 0xa || c === 0xd;
  if (c === 0xfffe || c === 0xffff) return false;
  if (c >= 0xd800 && c <= 0xdbff) {
    const d = text.charCodeAt(i + 1);
    return d >= 0xdc00 && d <= 0xdfff;
  }
  if (c >= 0xdc00 && c <= 0xdfff) {
    const b = i > 0 ? text.charCodeAt(i - 1) : 0;
    return b >= 0xd800 && b <= 0xdbff;
  }
  return true;
}

const nameStart =
  /[A-Za-z_:\u00C0-\u02FF\u0370-\u037D\u037F-\u1FFF\u200C-\u200D\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD]/;
// Combining marks may follow a name's first character, as XML allows.
const namePattern =
  // eslint-disable-next-line no-misleading-character-class
  /[A-Za-z_:\u00C0-\u02FF\u0370-\u037D\u037F-\u1FFF\u200C-\u200D\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD][\w.:\-\u00B7\u00C0-\u02FF\u0300-\u037D\u037F-\u1FFF\u200C-\u200D\u203F\u2040\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD]*/y;
const space = /[ \t\r\n]/;
const predefined: Record<string, string> = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };

/** Reads a file's text into its element tree, or the first error. Never throws. */
export function readXml(input: string): XmlRead {
  try {
    return new Reader(input).read();
  } catch (e) {
    if (e instanceof XmlFailure) return { ok: false, error: e.error, ...(e.tooLarge && { tooLarge: true }) };
    return {
      ok: false,
      error: `The file could not be read as XML: ${e instanceof Error ? e.message : String(e)}`,
    };
  }
}

class Reader {
  private readonly s: string;
  private pos = 0;
  private removed = 0;
  private expanded = 0;
  private readonly entities = new Map<string, string>();
  private lineCache = { pos: 0, line: 1 };

  constructor(input: string) {
    let text = input.charCodeAt(0) === 0xfeff ? input.slice(1) : input;
    let kept: string[] | null = null;
    let from = 0;
    for (let i = 0; i < text.length; i++) {
      if (allowedAt(text, i)) continue;
      kept ??= [];
      kept.push(text.slice(from, i));
      from = i + 1;
      this.removed += 1;
    }
    if (kept) {
      kept.push(text.slice(from));
      text = kept.join("");
    }
    this.s = text;
  }

  private lineAt(pos: number): number {
    let { pos: from, line } = this.lineCache;
    if (pos < from) {
      from = 0;
      line = 1;
    }
    for (let i = from; i < pos; i++) if (this.s.charCodeAt(i) === 10) line++;
    this.lineCache = { pos, line };
    return line;
  }

  private fail(what: string, at = this.pos): never {
    throw new XmlFailure(`Malformed XML at line ${this.lineAt(at)}: ${what}`);
  }

  private name(): string | null {
    namePattern.lastIndex = this.pos;
    const m = namePattern.exec(this.s);
    if (!m) return null;
    this.pos = namePattern.lastIndex;
    return m[0];
  }

  private skipSpace(): boolean {
    const start = this.pos;
    while (this.pos < this.s.length && space.test(this.s[this.pos]!)) this.pos++;
    return this.pos > start;
  }

  read(): XmlRead {
    const s = this.s;
    const stack: { el: XmlElement; ns: Map<string, string> }[] = [];
    let root: XmlElement | null = null;
    let count = 0;
    let sawDoctype = false;
    while (this.pos < s.length) {
      const lt = s.indexOf("<", this.pos);
      const textEnd = lt < 0 ? s.length : lt;
      if (textEnd > this.pos) {
        const raw = s.slice(this.pos, textEnd);
        if (stack.length === 0) {
          if (raw.trim() !== "") this.fail("text outside the root element", this.pos + raw.search(/\S/));
        } else stack[stack.length - 1]!.el.children.push({ text: this.expand(raw) });
        this.pos = textEnd;
        if (lt < 0) break;
      }
      const start = this.pos;
      if (s.startsWith("<!--", start)) {
        const end = s.indexOf("-->", start + 4);
        if (end < 0) this.fail("comment is never closed", start);
        this.pos = end + 3;
      } else if (s.startsWith("<![CDATA[", start)) {
        if (stack.length === 0) this.fail("CDATA outside the root element", start);
        const end = s.indexOf("]]>", start + 9);
        if (end < 0) this.fail("CDATA section is never closed", start);
        stack[stack.length - 1]!.el.children.push({ text: s.slice(start + 9, end) });
        this.pos = end + 3;
      } else if (s.startsWith("<?", start)) {
        const end = s.indexOf("?>", start + 2);
        if (end < 0) this.fail("processing instruction is never closed", start);
        this.pos = end + 2;
      } else if (s.startsWith("<!DOCTYPE", start)) {
        if (root !== null || sawDoctype) this.fail("DOCTYPE after the root element", start);
        sawDoctype = true;
        this.doctype(start);
      } else if (s.startsWith("<!", start)) {
        this.fail("unrecognised markup declaration", start);
      } else if (s.startsWith("</", start)) {
        this.pos = start + 2;
        const name = this.name();
        if (name === null) this.fail("end tag without a name", start);
        this.skipSpace();
        if (s[this.pos] !== ">") this.fail(`end tag </${name}> is not closed with ">"`, start);
        this.pos++;
        const open = stack.pop();
        if (!open) this.fail(`end tag </${name}> with no open element`, start);
        if (open.el.name !== name)
          this.fail(`<${open.el.name}> (line ${open.el.line}) is closed by </${name}>`, start);
      } else {
        this.pos = start + 1;
        const name = this.name();
        if (name === null) this.fail("tag without a valid name", start);
        if (root !== null && stack.length === 0) this.fail(`second root element <${name}>`, start);
        const line = this.lineAt(start);
        const attrs = this.attributes(name, start);
        const selfClosing = s[this.pos] === "/";
        this.pos += selfClosing ? 2 : 1;
        count++;
        if (count > xmlLimits.elements) throw new XmlFailure(tooManyElements(xmlLimits.elements), true);
        if (stack.length + 1 > xmlLimits.depth) throw new XmlFailure(tooDeep(xmlLimits.depth, line), true);
        const parentNs = stack.length ? stack[stack.length - 1]!.ns : new Map<string, string>();
        let ns = parentNs;
        for (const [key, value] of Object.entries(attrs)) {
          if (key !== "xmlns" && !key.startsWith("xmlns:")) continue;
          if (ns === parentNs) ns = new Map(parentNs);
          const prefix = key === "xmlns" ? "" : key.slice(6);
          if (value === "") ns.delete(prefix);
          else ns.set(prefix, value);
        }
        const colon = name.indexOf(":");
        const prefix = colon < 0 ? "" : name.slice(0, colon);
        const el: XmlElement = {
          name,
          local: colon < 0 ? name : name.slice(colon + 1),
          attrs,
          children: [],
          line,
        };
        const bound = ns.get(prefix);
        if (bound !== undefined) el.ns = bound;
        if (stack.length) stack[stack.length - 1]!.el.children.push(el);
        else root = el;
        if (!selfClosing) stack.push({ el, ns });
      }
    }
    if (stack.length) {
      const open = stack[stack.length - 1]!.el;
      throw new XmlFailure(`Malformed XML: <${open.name}> (line ${open.line}) is never closed.`);
    }
    if (!root) throw new XmlFailure("The file contains no XML element.");
    return { ok: true, root, removedChars: this.removed };
  }

  /** A start tag's attributes; leaves the position on its "/>" or ">". */
  private attributes(tag: string, start: number): Record<string, string> {
    const s = this.s;
    const attrs: Record<string, string> = Object.create(null) as Record<string, string>;
    for (;;) {
      const spaced = this.skipSpace();
      if (this.pos >= s.length) this.fail(`<${tag}> start tag is never closed`, start);
      if (s[this.pos] === ">" || s.startsWith("/>", this.pos)) return attrs;
      if (!spaced) this.fail(`missing space between attributes in <${tag}>`);
      const at = this.pos;
      const name = this.name();
      if (name === null) this.fail(`invalid attribute in <${tag}>`);
      this.skipSpace();
      if (s[this.pos] !== "=") this.fail(`attribute ${name} in <${tag}> has no value`, at);
      this.pos++;
      this.skipSpace();
      const quote = s[this.pos];
      if (quote !== '"' && quote !== "'") this.fail(`attribute ${name} in <${tag}> is not quoted`, at);
      const end = s.indexOf(quote, this.pos + 1);
      if (end < 0) this.fail(`attribute ${name} in <${tag}> is never closed`, at);
      const raw = s.slice(this.pos + 1, end);
      if (raw.includes("<")) this.fail(`"<" inside attribute ${name} of <${tag}>`, at);
      if (Object.prototype.hasOwnProperty.call(attrs, name))
        this.fail(`attribute ${name} repeated in <${tag}>`, at);
      attrs[name] = this.expand(raw).replace(/[\t\n\r]/g, " ");
      this.pos = end + 1;
    }
  }

  /** The DOCTYPE with its internal subset, whose literal-valued general entities are kept. */
  private doctype(start: number): void {
    const s = this.s;
    let i = start + 9;
    let subset: [number, number] | null = null;
    for (;;) {
      if (i >= s.length) this.fail("DOCTYPE is never closed", start);
      const c = s[i]!;
      if (c === '"' || c === "'") {
        const end = s.indexOf(c, i + 1);
        if (end < 0) this.fail("DOCTYPE has an unclosed quote", i);
        i = end + 1;
      } else if (c === "[" && subset === null) {
        const from = i + 1;
        i = from;
        for (;;) {
          if (i >= s.length) this.fail("DOCTYPE internal subset is never closed", start);
          const d = s[i]!;
          if (d === "]") break;
          if (d === '"' || d === "'") {
            const end = s.indexOf(d, i + 1);
            if (end < 0) this.fail("DOCTYPE has an unclosed quote", i);
            i = end + 1;
          } else if (s.startsWith("<!--", i)) {
            const end = s.indexOf("-->", i + 4);
            if (end < 0) this.fail("comment is never closed", i);
            i = end + 3;
          } else i++;
        }
        subset = [from, i];
        i++;
      } else if (c === ">") {
        this.pos = i + 1;
        break;
      } else i++;
    }
    if (subset) this.declarations(s.slice(subset[0], subset[1]));
  }

  private declarations(subset: string): void {
    // <!ENTITY name "value"> only: a parameter entity (%) or an external one (SYSTEM, PUBLIC) names an
    // address to read, which an importer of untrusted files never does, so it gets no value.
    const declaration = /<!ENTITY\s+(%\s+)?([^\s"'>]+)\s+(?:(SYSTEM|PUBLIC)\b[^>]*|"([^"]*)"|'([^']*)')/g;
    for (const m of subset.matchAll(declaration)) {
      if (m[1] || m[3]) continue;
      const name = m[2]!;
      const value = m[4] ?? m[5] ?? "";
      if (value.length > xmlLimits.entityValue)
        throw new XmlFailure(entityTooLong(name, xmlLimits.entityValue), true);
      if (!this.entities.has(name)) this.entities.set(name, value);
    }
  }

  /**
   * Expands character and entity references without recursion: declared values are read from an
   * explicit stack, every character they add is counted against the limit, and an entity met again
   * inside its own expansion would expand forever, so it is the limit's refusal at once.
   */
  private expand(text: string): string {
    if (!text.includes("&")) return text;
    const out: string[] = [];
    // `i` is where the text not yet copied out starts, `at` where the next "&" is looked for (an "&"
    // that starts no reference stays in the text still to be copied), and `semi` the first ";" after
    // the last "&" looked at, or -1 for none: kept, so that a run of "&" without a ";" is not
    // scanned to its end once per "&".
    const stack: { s: string; i: number; at: number; semi: number; name: string | null }[] = [
      { s: text, i: 0, at: 0, semi: 0, name: null },
    ];
    const active = new Set<string>();
    while (stack.length) {
      const top = stack[stack.length - 1]!;
      const amp = top.s.indexOf("&", top.at);
      if (amp < 0) {
        out.push(top.s.slice(top.i));
        stack.pop();
        if (top.name !== null) active.delete(top.name);
        continue;
      }
      if (top.semi >= 0 && top.semi <= amp) top.semi = top.s.indexOf(";", amp + 1);
      const semi = top.semi;
      // A reference has 1 to 63 characters before its ";".
      if (semi < 0 || semi === amp + 1 || semi - amp > 64) {
        top.at = amp + 1;
        continue;
      }
      const ref = top.s.slice(amp + 1, semi);
      out.push(top.s.slice(top.i, amp));
      top.i = top.at = semi + 1;
      if (ref[0] === "#") {
        const code = /^#x[0-9a-fA-F]+$/.test(ref)
          ? parseInt(ref.slice(2), 16)
          : /^#[0-9]+$/.test(ref)
            ? parseInt(ref.slice(1), 10)
            : NaN;
        if (Number.isNaN(code)) out.push(`&${ref};`);
        else if (validCodePoint(code)) out.push(String.fromCodePoint(code));
        else this.removed++;
        continue;
      }
      const fixed = predefined[ref];
      if (fixed !== undefined) {
        out.push(fixed);
        continue;
      }
      const value = this.entities.get(ref);
      if (value === undefined || !nameStart.test(ref[0]!)) {
        out.push(`&${ref};`);
        continue;
      }
      if (active.has(ref)) throw new XmlFailure(expansionTooLarge(xmlLimits.expansion), true);
      this.expanded += value.length;
      if (this.expanded > xmlLimits.expansion)
        throw new XmlFailure(expansionTooLarge(xmlLimits.expansion), true);
      active.add(ref);
      stack.push({ s: value, i: 0, at: 0, semi: 0, name: ref });
    }
    return out.join("");
  }
}

const validCodePoint = (c: number) =>
  c === 0x9 ||
  c === 0xa ||
  c === 0xd ||
  (c >= 0x20 && c <= 0xd7ff) ||
  (c >= 0xe000 && c <= 0xfffd) ||
  (c >= 0x10000 && c <= 0x10ffff);
