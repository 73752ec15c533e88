// A table that draws only the rows near the screen. Rows share one height; whatever scrolls the
// table (the window or any scrolling ancestor) moves the window of drawn rows, so the table can sit
// in any scrolling layout and its cells' menus are not clipped by a scroll box of its own.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { rowWindow } from "../model/windowing";

export type VirtualTableProps<T> = {
  rows: readonly T[];
  /** Height of every row in pixels; the row's cells are laid out to fit it. */
  rowHeight: number;
  /** The header row(s), inside the table's head. */
  head: ReactNode;
  /** Draws one row; it must be a `<tr>` with a stable key. */
  renderRow: (row: T, index: number) => ReactNode;
  className?: string;
  /** Number of columns, for the spacer rows. */
  columns: number;
  /** Rows drawn beyond the screen's edges on each side. */
  overscan?: number;
};

export function VirtualTable<T>({
  rows,
  rowHeight,
  head,
  renderRow,
  className = "",
  columns,
  overscan = 8,
}: VirtualTableProps<T>) {
  const body = useRef<HTMLTableSectionElement>(null);
  const [band, setBand] = useState(() => ({
    offset: 0,
    viewport: typeof window === "undefined" ? 1000 : window.innerHeight,
  }));

  const measure = useCallback(() => {
    const el = body.current;
    if (!el) return;
    const top = el.getBoundingClientRect().top;
    const next = { offset: Math.round(-top), viewport: window.innerHeight };
    setBand((b) => (b.offset === next.offset && b.viewport === next.viewport ? b : next));
  }, []);

  useLayoutEffect(() => {
    measure();
    let frame = 0;
    const onChange = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    // Capturing on the window hears the scrolling of any ancestor, not only the document's.
    window.addEventListener("scroll", onChange, true);
    window.addEventListener("resize", onChange);
    // Content above the table that grows or shrinks (an editor unfolding) moves it without a scroll.
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(onChange);
    const section = body.current?.closest("section");
    if (resized && section) resized.observe(section);
    return () => {
      resized?.disconnect();
      cancelAnimationFrame(frame);
      window.removeEventListener("scroll", onChange, true);
      window.removeEventListener("resize", onChange);
    };
  }, [measure]);

  // Rows added or removed above the screen move the body; measure again after each change of rows.
  useLayoutEffect(measure, [measure, rows.length]);

  const w = rowWindow(band.offset, band.viewport, rowHeight, rows.length, overscan);
  const drawn = [];
  for (let i = w.start; i < w.end; i++) drawn.push(renderRow(rows[i]!, i));
  return (
    <table className={className} data-row-count={rows.length}>
      <thead>{head}</thead>
      <tbody ref={body}>
        {w.before > 0 && (
          <tr aria-hidden="true" className="virtual-spacer" style={{ height: w.before }}>
            <td colSpan={columns} />
          </tr>
        )}
        {drawn}
        {w.after > 0 && (
          <tr aria-hidden="true" className="virtual-spacer" style={{ height: w.after }}>
            <td colSpan={columns} />
          </tr>
        )}
      </tbody>
    </table>
  );
}
