// How a notice's text is shown: a short summary always, the whole text behind "Details" when the
// summary had to leave some of it out.

export const summaryLimit = 180;
/** A cut at a space before this many characters would lose too much of the sentence. */
const minimumWordCut = 40;

/** The first sentence when it ends within the limit, else the text cut back to a word, with "…". */
export function shortenNotice(text: string): string {
  const sentence = /[.?!](?=\s|$)/g;
  const end = sentence.exec(text);
  if (end && end.index < summaryLimit) return text.slice(0, end.index + 1);
  let cut = text.slice(0, summaryLimit);
  const space = cut.lastIndexOf(" ");
  if (space > minimumWordCut) cut = cut.slice(0, space);
  return `${cut.trimEnd()}…`;
}

/** The summary always shown, and the details (null when the summary says it all). */
export function splitNotice(raw: string): { summary: string; details: string | null } {
  const text = raw.replace(/\r\n?/g, "\n").trim();
  const blank = /\n[ \t]*\n/.exec(text);
  if (blank) {
    const head = text.slice(0, blank.index).trim();
    if (head.length <= summaryLimit) return { summary: head, details: text.slice(blank.index).trim() };
    return { summary: shortenNotice(head), details: text };
  }
  if (text.length <= summaryLimit) return { summary: text, details: null };
  return { summary: shortenNotice(text), details: text };
}

/** Pieces of a summary, with the figures (times; numbers with dpi, mm or px) marked apart. */
export type NoticePiece = { text: string; figure?: boolean; unit?: string };

const figurePattern =
  /\b\d{1,2}:\d{2}(?::\d{2})?(?:\s?[AP]M)?\b|\b\d{1,3}(?:,\d{3})*(?:\.\d+)?(?: × \d{1,3}(?:,\d{3})*(?:\.\d+)?)? (dpi|mm|px)\b/g;

export function noticePieces(summary: string): NoticePiece[] {
  const pieces: NoticePiece[] = [];
  let at = 0;
  for (const m of summary.matchAll(figurePattern)) {
    if (m.index > at) pieces.push({ text: summary.slice(at, m.index) });
    const unit = m[1];
    pieces.push(
      unit ? { text: m[0].slice(0, -unit.length - 1), figure: true, unit } : { text: m[0], figure: true },
    );
    at = m.index + m[0].length;
  }
  if (at < summary.length) pieces.push({ text: summary.slice(at) });
  return pieces;
}
