// The measure of a G-code program: where each move ends, its length and feed, the problems that
// make its figures untrustworthy, and the sums the job panel shows (burn and travel lengths, the
// run-time estimate, bounds per layer). It follows the program line by line as it is written, so a
// raster of hundreds of thousands of lines is never read back from its text: a line the writer
// formats itself hands over the values the reader would take from it.
import type { Bounds } from "./grbl";

export type MoveKind = "RAPID" | "FEED" | "ARC";
export type MeasuredMove = {
  index: number;
  kind: MoveKind;
  to: { x: number | null; y: number | null } | null;
  lengthMm: number | null;
  feedMmMin?: number | null;
};
export type Measurement = { moves: MeasuredMove[]; problems: string[] };
export type SectionFigures = { moves: number; boundsMm: Bounds | null };
export type MeasureOptions = {
  moveOverheadSeconds?: number;
  rapidRateMmMin?: number | null;
  /** Keep every move as a record (for tests and tools; a compile only needs the sums). */
  recordMoves?: boolean;
};

/** The length of a straight move. A move along one axis is its one difference: that is the value
 * Math.hypot gives for it, without the cost of a general hypot on every raster cell run. */
export const moveLength = (dx: number, dy: number): number =>
  dy === 0 ? Math.abs(dx) : dx === 0 ? Math.abs(dy) : Math.hypot(dx, dy);

const isLetter = (c: number) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
const isDigit = (c: number) => c >= 48 && c <= 57;
const pow10 = Array.from({ length: 16 }, (_, k) => 10 ** k);

type LineWords = { count: number; letters: number[]; values: number[]; from: number[]; to: number[] };
const newWords = (): LineWords => ({ count: 0, letters: [], values: [], from: [], to: [] });

/** The words of one line: a letter, optional spaces, a signed number with optional decimals.
 * Everything from ";" on and every parenthesised comment is skipped. Hand-written, and the numbers
 * are read in place: a raster program has hundreds of thousands of lines. A number of at most 15
 * digits is its digits as a whole number divided by a power of ten, both exact, so the one rounding
 * of the division gives the same value as Number() of its text; longer ones go through Number(). */
function readLineWords(line: string, words: LineWords): void {
  words.count = 0;
  const n = line.length;
  let i = 0;
  while (i < n) {
    const c = line.charCodeAt(i);
    if (c === 59) return; // ";"
    if (c === 40) {
      // "(" … ")"
      const close = line.indexOf(")", i + 1);
      if (close < 0) return;
      i = close + 1;
      continue;
    }
    if (!isLetter(c)) {
      i++;
      continue;
    }
    let j = i + 1;
    while (j < n && line.charCodeAt(j) === 32) j++;
    const from = j;
    let negative = false;
    if (j < n && (line.charCodeAt(j) === 43 || line.charCodeAt(j) === 45)) {
      negative = line.charCodeAt(j) === 45;
      j++;
    }
    const digitsFrom = j;
    let mantissa = 0;
    let d: number;
    while (j < n && isDigit((d = line.charCodeAt(j)))) {
      mantissa = mantissa * 10 + (d - 48);
      j++;
    }
    const whole = j - digitsFrom;
    let fraction = 0;
    if (j < n && line.charCodeAt(j) === 46) {
      const dot = j;
      j++;
      while (j < n && isDigit((d = line.charCodeAt(j)))) {
        mantissa = mantissa * 10 + (d - 48);
        j++;
      }
      fraction = j - dot - 1;
      if (whole === 0 && fraction === 0) j = dot;
    }
    if (whole === 0 && fraction === 0) {
      i++;
      continue;
    }
    const k = words.count++;
    words.letters[k] = c & ~32;
    words.from[k] = from;
    words.to[k] = j;
    const value = whole + fraction <= 15 ? mantissa / pow10[fraction]! : Number(line.slice(digitsFrom, j));
    words.values[k] = negative ? -value : value;
    i = j;
  }
}

const scratchWords = newWords();

/** The value the program reader takes from a number written as `text` after a letter (NaN when it
 * reads none). A writer that formats its own numbers measures with this value, not its own. */
export function wordValue(text: string): number {
  readLineWords(`X${text}`, scratchWords);
  return scratchWords.count > 0 && scratchWords.letters[0] === 88 ? scratchWords.values[0]! : NaN;
}

const none = 0;
const rapid = 1;
const feedMove = 2;
const arc = 3;
const kinds: readonly MoveKind[] = ["RAPID", "RAPID", "FEED", "ARC"];

export class ProgramMeasure {
  readonly problems: string[] = [];
  /** Every move, when asked for at construction. */
  readonly moves: MeasuredMove[] | null;
  /** Moves in the whole program. */
  moveCount = 0;
  travelMm = 0;
  burnMm = 0;

  private readonly overhead: number;
  private readonly rapidRate: number | null;
  private readonly reported = new Set<string>();
  private readonly words = newWords();
  private mode = none;
  private relative = false;
  // Each number is kept with a flag saying whether it is known, never as number | null: a double
  // in a field that may also hold null is boxed on every write.
  private feed = 0;
  private hasFeed = false;
  private x = 0;
  private hasX = false;
  private y = 0;
  private hasY = false;
  private seconds = 0;
  private feedsKnown = true;
  private rapidExcluded = false;
  private inSection = false;
  private sectionMoves = 0;
  private hasBounds = false;
  private minX = 0;
  private minY = 0;
  private maxX = 0;
  private maxY = 0;

  constructor(options: MeasureOptions = {}) {
    this.overhead = options.moveOverheadSeconds ?? 0.002;
    this.rapidRate = options.rapidRateMmMin ?? null;
    this.moves = options.recordMoves ? [] : null;
  }

  /** Reads line `n` (from 0) of the program from its text. */
  readLine(line: string, n: number): void {
    const words = this.words;
    readLineWords(line, words);
    let wx = 0;
    let hasWx = false;
    let wy = 0;
    let hasWy = false;
    for (let k = 0; k < words.count; k++) {
      const letter = words.letters[k]!;
      const v = words.values[k]!;
      if (letter === 71) {
        // G
        if (v === 0) this.mode = rapid;
        else if (v === 1) this.mode = feedMove;
        else if (v === 2 || v === 3) {
          this.mode = arc;
          this.problem(
            "arc",
            `Program line ${n + 1} uses an arc move (G${line.slice(words.from[k], words.to[k])}). The compiler's length and time model only covers linear moves, so this job's distance figures are understated and its duration cannot be estimated; convert arcs to polylines before compiling.`,
          );
        } else if (v === 90) this.relative = false;
        else if (v === 91) this.relative = true;
        else if (v === 20)
          this.problem(
            "inch",
            `Program line ${n + 1} switches to inches (G20). Millimetres are canonical in this app; emit G21 instead.`,
          );
      } else if (letter === 70) {
        // F
        this.feed = v;
        this.hasFeed = true;
      } else if (letter === 88) {
        // X
        wx = v;
        hasWx = true;
      } else if (letter === 89) {
        // Y
        wy = v;
        hasWy = true;
      }
    }
    if (hasWx || hasWy) this.motion(n, hasWx, wx, hasWy, wy);
  }

  /** Line `n` is a G0 (`rapid`) or G1 carrying these words, as the reader takes them from its text;
   * NaN where the line has no such word. */
  move(n: number, isRapid: boolean, feed: number, wx: number, wy: number): void {
    this.mode = isRapid ? rapid : feedMove;
    if (feed === feed) {
      this.feed = feed;
      this.hasFeed = true;
    }
    const hasWx = wx === wx;
    const hasWy = wy === wy;
    if (!hasWx && !hasWy) return;
    // The usual case, short enough to be compiled into the writer's loop: absolute coordinates
    // from a known position, a usable feed. It tallies exactly as `motion`.
    if (
      this.relative ||
      !this.hasX ||
      !this.hasY ||
      this.moves !== null ||
      !(isRapid || (this.hasFeed && this.feed > 0))
    ) {
      this.motion(n, hasWx, wx, hasWy, wy);
      return;
    }
    const nx = hasWx ? wx : this.x;
    const ny = hasWy ? wy : this.y;
    const length = moveLength(nx - this.x, ny - this.y);
    this.moveCount++;
    this.seconds += this.overhead;
    if (isRapid) {
      this.travelMm += length;
      if (length !== 0) {
        if (this.rapidRate !== null) this.seconds += length / (this.rapidRate / 60);
        else this.rapidExcluded = true;
      }
    } else {
      this.burnMm += length;
      if (length !== 0) this.seconds += length / (this.feed / 60);
    }
    if (this.inSection) {
      this.sectionMoves++;
      if (!this.hasBounds) {
        this.hasBounds = true;
        this.minX = this.maxX = nx;
        this.minY = this.maxY = ny;
      } else {
        // Stored every time (keeping the old bound on a tie, as `motion` does): a store that is
        // seldom reached has no type feedback when this is compiled, and reaching it later would
        // throw the compiled code away.
        this.minX = nx < this.minX ? nx : this.minX;
        this.minY = ny < this.minY ? ny : this.minY;
        this.maxX = nx > this.maxX ? nx : this.maxX;
        this.maxY = ny > this.maxY ? ny : this.maxY;
      }
    }
    this.x = nx;
    this.y = ny;
  }

  /** Lines n, n + 1, … are G1 lines with one word each, on X (`alongX`) or Y: `values[ends[k]]`
   * for k from `from` to `to`. The tally is the one reading them line by line gives, in the same
   * order; the usual case is summed in one loop, without a call per line. */
  feedsAlong(
    n: number,
    alongX: boolean,
    values: Float64Array,
    ends: Int32Array,
    from: number,
    to: number,
  ): void {
    this.mode = feedMove;
    if (
      this.relative ||
      !this.hasX ||
      !this.hasY ||
      !this.hasBounds ||
      !this.inSection ||
      this.moves !== null ||
      !(this.hasFeed && this.feed > 0)
    ) {
      for (let k = from; k < to; k++) {
        const v = values[ends[k]!]!;
        this.move(n++, false, NaN, alongX ? v : NaN, alongX ? NaN : v);
      }
      return;
    }
    // The other axis does not move, and the position on it is inside the bounds already (the last
    // move was this section's).
    let at = alongX ? this.x : this.y;
    let low = alongX ? this.minX : this.minY;
    let high = alongX ? this.maxX : this.maxY;
    let burnMm = this.burnMm;
    let seconds = this.seconds;
    const overhead = this.overhead;
    const mmPerSecond = this.feed / 60;
    for (let k = from; k < to; k++) {
      const v = values[ends[k]!]!;
      const length = Math.abs(v - at);
      burnMm += length;
      seconds += overhead;
      if (length !== 0) seconds += length / mmPerSecond;
      if (v < low) low = v;
      if (v > high) high = v;
      at = v;
    }
    this.burnMm = burnMm;
    this.seconds = seconds;
    this.moveCount += to - from;
    this.sectionMoves += to - from;
    if (alongX) {
      this.x = at;
      this.minX = low;
      this.maxX = high;
    } else {
      this.y = at;
      this.minY = low;
      this.maxY = high;
    }
  }

  /** Moves from here to `endSection` are one layer's: counted and bounded apart. */
  beginSection(): void {
    this.inSection = true;
    this.sectionMoves = 0;
    this.hasBounds = false;
  }

  endSection(): SectionFigures {
    this.inSection = false;
    const { minX, minY, maxX, maxY } = this;
    return { moves: this.sectionMoves, boundsMm: this.hasBounds ? { minX, minY, maxX, maxY } : null };
  }

  /** The run time: a fixed overhead per move plus each length at its feed, rapids at the rapid
   * rate when it is known (excluded otherwise); null when a feed move has no usable feed. */
  estimate(): { seconds: number | null; rapidExcluded: boolean } {
    return { seconds: this.feedsKnown ? this.seconds : null, rapidExcluded: this.rapidExcluded };
  }

  private problem(key: string, text: string) {
    if (this.reported.has(key)) return;
    this.reported.add(key);
    this.problems.push(text);
  }

  private motion(n: number, hasWx: boolean, wx: number, hasWy: boolean, wy: number) {
    const mode = this.mode;
    if (mode === none) {
      this.noMode(n);
      return;
    }
    // A word moves to its value, or by it when relative (from a known position only).
    const { x, y, hasX, hasY } = this;
    let nx = x;
    let hasNx = hasX;
    if (hasWx)
      if (!this.relative) {
        nx = wx;
        hasNx = true;
      } else nx = x + wx;
    let ny = y;
    let hasNy = hasY;
    if (hasWy)
      if (!this.relative) {
        ny = wy;
        hasNy = true;
      } else ny = y + wy;
    const feed = this.feed;
    const feedUsable = this.hasFeed && feed > 0;
    let length = 0;
    let hasLength = false;
    if (mode !== arc) {
      if (mode === feedMove && !feedUsable) this.noFeed(n);
      if (hasX && hasY && hasNx && hasNy) {
        length = moveLength(nx - x, ny - y);
        hasLength = true;
        if (mode === rapid) this.travelMm += length;
        else this.burnMm += length;
      }
    }
    this.moveCount++;
    this.seconds += this.overhead;
    if (hasLength && length !== 0) {
      if (mode === feedMove) {
        if (!feedUsable) this.feedsKnown = false;
        else this.seconds += length / (feed / 60);
      } else if (this.rapidRate !== null) this.seconds += length / (this.rapidRate / 60);
      else this.rapidExcluded = true;
    }
    if (this.inSection) {
      this.sectionMoves++;
      if (hasNx && hasNy) {
        if (!this.hasBounds) {
          this.hasBounds = true;
          this.minX = this.maxX = nx;
          this.minY = this.maxY = ny;
        } else {
          if (nx < this.minX) this.minX = nx;
          if (ny < this.minY) this.minY = ny;
          if (nx > this.maxX) this.maxX = nx;
          if (ny > this.maxY) this.maxY = ny;
        }
      }
    }
    if (this.moves) this.record(n, hasNx ? nx : null, hasNy ? ny : null, hasLength ? length : null);
    this.x = nx;
    this.hasX = hasNx;
    this.y = ny;
    this.hasY = hasNy;
  }

  // The rare paths stay out of `motion`, which is small enough to be inlined into its callers.
  private noMode(n: number) {
    this.problem(
      "mode",
      `Program line ${n + 1} commands motion with no G0/G1 in effect, so its speed is undefined. Every motion block must state or inherit an explicit motion mode.`,
    );
  }

  private noFeed(n: number) {
    this.problem(
      "feed",
      `Program line ${n + 1} is a cutting move with no usable feed rate in effect (F${this.hasFeed ? this.feed : "—"}); GRBL rejects that with error:22. Every G1 block must state or inherit a positive F word.`,
    );
  }

  private record(n: number, x: number | null, y: number | null, lengthMm: number | null) {
    const to = { x, y };
    const mode = this.mode;
    this.moves!.push(
      mode === arc
        ? { index: n, kind: "ARC", to, lengthMm: null }
        : {
            index: n,
            kind: kinds[mode]!,
            to,
            lengthMm,
            feedMmMin: mode === feedMove ? (this.hasFeed ? this.feed : null) : null,
          },
    );
  }
}

export function measureProgram(lines: readonly string[]): Measurement {
  const measure = new ProgramMeasure({ recordMoves: true });
  for (let n = 0; n < lines.length; n++) measure.readLine(lines[n]!, n);
  return { moves: measure.moves!, problems: measure.problems };
}
