// The researched machines as a folding block: search, category and support filters, 30 rows at a
// time, each row with its support ladder and a way to ask for support for it.
import { useMemo, useState } from "react";
import { appStore } from "../../store/appStore";
import { lineup } from "../operate";
import type { ResearchCategory, ResearchFilter, ResearchRow, SupportFilter } from "./research";
import {
  filterRows,
  ladderOf,
  ladderSteps,
  machinesCount,
  moreLabel,
  notSupportedYet,
  pageSize,
  pairRow,
  researchCategories,
  researchRows,
  rowFacts,
} from "./research";

/** A row's product page in the desktop's browser, or in a window of the page's own where that fails. */
async function openSource(url: string): Promise<void> {
  if (await appStore.getState().openResearchPage(url)) return;
  window.open(url, "_blank", "noopener,noreferrer");
}

// Each row's pairing and ladder, worked out once.
const ladders = new Map(researchRows.map((row) => [row.id, ladderOf(row, pairRow(row, lineup))]));
const ladderFor = (row: ResearchRow) => ladders.get(row.id)!;

export function ResearchList({
  categories,
  onRequestSupport,
}: {
  /** The categories of a device group; none for the whole list. */
  categories?: readonly ResearchCategory[];
  onRequestSupport: (row: ResearchRow) => void;
}) {
  const scope = useMemo(
    () => (categories ? researchRows.filter((r) => categories.includes(r.category)) : researchRows),
    [categories],
  );
  const [filter, setFilter] = useState<ResearchFilter>({ query: "", category: "ALL", support: "ANY" });
  const [shown, setShown] = useState(pageSize);
  const rows = useMemo(() => filterRows(scope, filter, ladderFor), [scope, filter]);
  const change = (patch: Partial<ResearchFilter>) => {
    setFilter((f) => ({ ...f, ...patch }));
    setShown(pageSize);
  };
  const summary = categories
    ? `${scope.length} researched ${categories.join(" and ")} machines`
    : `All ${scope.length} researched machines`;
  const more = moreLabel(rows.length, shown);

  return (
    <details className="research">
      <summary>{summary}</summary>
      <p className="muted">
        Machines researched as candidates for Quorvex. A lit step is something this app does today; an unlit
        step has not been built or has not been tested on a real machine.
        {!categories && " Wide-format printers are listed only here."}
      </p>
      <div className="research__controls">
        <label>
          Search
          <input
            type="search"
            value={filter.query}
            placeholder="Brand or model"
            onChange={(e) => change({ query: e.target.value })}
          />
        </label>
        <label>
          Category
          <select
            value={filter.category}
            onChange={(e) => change({ category: e.target.value as ResearchFilter["category"] })}
          >
            <option value="ALL">{categories ? `All ${categories.join(" and ")}` : "All categories"}</option>
            {(categories ?? researchCategories).map((c) => (
              <option key={c} value={c}>
                {c}
              </option>
            ))}
          </select>
        </label>
        <label>
          Support
          <select
            value={filter.support}
            onChange={(e) => change({ support: e.target.value as SupportFilter })}
          >
            <option value="ANY">Any state</option>
            {ladderSteps.map((s) => (
              <option key={s.id} value={s.id}>
                {s.label}
              </option>
            ))}
            <option value="NONE">{notSupportedYet}</option>
          </select>
        </label>
      </div>
      <p className="research__count" role="status">
        {machinesCount(rows.length)}
      </p>
      <ul className="research__rows">
        {rows.slice(0, shown).map((row) => (
          <ResearchRowItem key={row.id} row={row} onRequestSupport={onRequestSupport} />
        ))}
      </ul>
      {more && (
        <button type="button" className="button" onClick={() => setShown((n) => n + pageSize)}>
          {more}
        </button>
      )}
    </details>
  );
}

function ResearchRowItem({
  row,
  onRequestSupport,
}: {
  row: ResearchRow;
  onRequestSupport: (row: ResearchRow) => void;
}) {
  const ladder = ladderFor(row);
  const line = [row.category, row.priority, row.lifecycle].filter(Boolean).join(" · ");
  return (
    <li className="research__row" aria-label={`${row.brand} ${row.model}`} data-row-id={row.id}>
      <div className="research__name">
        <strong>{row.brand}</strong> {row.model} <span className="muted">· {line}</span>
      </div>
      <ol className="research__ladder" aria-label="Support ladder">
        {ladderSteps.map((step) => {
          const lit = ladder.lit[step.id];
          const tested = lit && step.id !== "EXPORT";
          return (
            <li
              key={step.id}
              className={`research__step ${lit ? "is-lit" : ""} ${tested ? "is-tested" : ""}`}
              aria-label={`${step.label}: ${lit ? (tested ? "yes, tested" : "yes") : "no"}`}
            >
              {step.label}
            </li>
          );
        })}
      </ol>
      <p className="research__facts">{rowFacts(ladder)}</p>
      <div className="research__actions">
        {row.source && (
          <button type="button" className="button" onClick={() => void openSource(row.source!)}>
            Source
          </button>
        )}
        <button type="button" className="button" onClick={() => onRequestSupport(row)}>
          Request support
        </button>
      </div>
    </li>
  );
}
