// The rows of a pre-print checklist with the bulk confirmation of the items the app checked itself.
import { useMemo, useState } from "react";
import type { ChecklistItem } from "./checklist";
import { appChecked, tickedIds, withTicks } from "./checklist";

export type Ticks = {
  ticked: ReadonlySet<string>;
  /** The items' texts as they were ticked, which a print action checks against the items it builds. */
  keys: ReadonlySet<string>;
  toggle(id: string, on: boolean): void;
  tickAll(ids: readonly string[]): void;
};

/** Ticks belong to the open list only, each kept for the item's text as it was ticked. */
export function useTicks(items: readonly ChecklistItem[]): Ticks {
  const [keys, setKeys] = useState<ReadonlySet<string>>(new Set());
  return useMemo(() => {
    const change = (ids: readonly string[], on: boolean) => setKeys((k) => withTicks(k, items, ids, on));
    return {
      ticked: tickedIds(items, keys),
      keys,
      toggle: (id, on) => change([id], on),
      tickAll: (ids) => change(ids, true),
    };
  }, [items, keys]);
}

export type ChecklistRowsProps = {
  items: readonly ChecklistItem[];
  ticks: Ticks;
  /** The bulk button shows from this many app-checked items on. */
  bulkMinimum: number;
  aloneNote: (k: number) => string;
  allComputedNote: string | null;
  measure: { artworkId: string; run: () => Promise<boolean> } | null;
  bulkConfirmedText?: boolean;
};

export function ChecklistRows({
  items,
  ticks,
  bulkMinimum,
  aloneNote,
  allComputedNote,
  measure,
  bulkConfirmedText = true,
}: ChecklistRowsProps) {
  const computed = items.filter(appChecked).map((i) => i.id);
  const separate = items.length - computed.length;
  const allComputedTicked = computed.every((id) => ticks.ticked.has(id));
  const [measuring, setMeasuring] = useState(false);
  return (
    <>
      {computed.length >= bulkMinimum && (
        <p className="checklist__bulk">
          <button
            type="button"
            className="button"
            disabled={allComputedTicked && bulkConfirmedText}
            onClick={() => ticks.tickAll(computed)}
          >
            {allComputedTicked && bulkConfirmedText
              ? `${computed.length} app-checked items confirmed`
              : `Confirm the ${computed.length} items the app checked itself`}
          </button>{" "}
          <span className="muted">{separate > 0 ? aloneNote(separate) : allComputedNote}</span>
        </p>
      )}
      <ul className="checklist">
        {items.map((item) => (
          <li key={item.id} className={`checklist__item ${item.undetectable ? "is-undetectable" : ""}`}>
            <label>
              <input
                type="checkbox"
                checked={ticks.ticked.has(item.id)}
                onChange={(e) => ticks.toggle(item.id, e.target.checked)}
              />{" "}
              <strong>{item.label}</strong>
            </label>
            {item.undetectable && (
              <span
                className="checklist__tag"
                title="The app has no way to observe this — only you can confirm it."
              >
                App cannot detect
              </span>
            )}
            <div className="checklist__detail">{item.detail}</div>
            {item.why && <div className="checklist__why muted">{item.why}</div>}
            {item.id === "white-keyout" && item.undetectable && measure && (
              <div>
                <button
                  type="button"
                  className="button"
                  disabled={measuring}
                  onClick={() => {
                    setMeasuring(true);
                    void measure
                      .run()
                      .then(() => ticks.toggle(item.id, false))
                      .finally(() => setMeasuring(false));
                  }}
                >
                  {measuring ? "Measuring…" : "Measure this file now"}
                </button>{" "}
                <span className="muted">
                  One pass over the file’s own pixels. It reads the artwork and never changes it.
                </span>
              </div>
            )}
          </li>
        ))}
      </ul>
    </>
  );
}
