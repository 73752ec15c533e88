// Which rows of a long list of equal-height rows are on screen, so that a table of thousands of
// rows keeps only a screenful (plus a margin) in the page.

export type RowWindow = {
  /** First row drawn. */
  start: number;
  /** One past the last row drawn. */
  end: number;
  /** Height of the rows above the window, in pixels. */
  before: number;
  /** Height of the rows below the window, in pixels. */
  after: number;
};

/**
 * The rows of `count` rows of `rowHeight` pixels that meet the visible band, which starts
 * `offset` pixels below the first row's top (negative: the list starts lower on the screen) and is
 * `viewport` pixels tall, widened by `overscan` rows on either side.
 */
export function rowWindow(
  offset: number,
  viewport: number,
  rowHeight: number,
  count: number,
  overscan: number,
): RowWindow {
  if (count <= 0 || !(rowHeight > 0)) return { start: 0, end: 0, before: 0, after: 0 };
  const top = Number.isFinite(offset) ? offset : 0;
  const height = Number.isFinite(viewport) && viewport > 0 ? viewport : 0;
  const first = Math.floor(Math.max(0, top) / rowHeight);
  const last = Math.ceil(Math.max(0, top + height) / rowHeight);
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, Math.max(start, last + overscan));
  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}
