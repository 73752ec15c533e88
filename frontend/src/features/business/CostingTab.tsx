// The costing tab: the shop's rates, ink prices per printer, an estimate per queued job and the
// substrate library. Every figure here is an estimate from the RIP's coverage model.
import { useEffect, useMemo, useState } from "react";
import type { KeyboardEvent } from "react";
import type { InkRole, JobData, RipResultView, SubstrateData } from "../../api/records.gen";
import type { CostProfile } from "../../model/costProfile";
import { maxCurrencyLength, readCurrency } from "../../model/costProfile";
import { inkRoles } from "../../model/jobSettings";
import { useApp } from "../../store/appStore";
import type { CostBreakdown, InkLine } from "./costing";
import { costBreakdown, inkLineText, inkLines, isWhiteRole, substrateCost } from "./costing";
import { money } from "./orders";
import { Badge, Metric } from "./parts";
import { findSubstrate } from "./substrates";
import { SubstrateLibrary } from "./SubstrateLibrary";

type RateKey = Exclude<keyof CostProfile, "inkPricesByPrinter" | "currency">;

const rateFields: { key: RateKey; label: string; unit: string; max?: number }[] = [
  { key: "garmentCost", label: "Blank garment / substrate", unit: "per unit" },
  { key: "inkPerMlColor", label: "Colour ink (default)", unit: "per mL" },
  { key: "inkPerMlWhite", label: "White ink (default)", unit: "per mL" },
  { key: "laborRatePerHour", label: "Labor rate", unit: "per hour" },
  { key: "minutesPerPrint", label: "Hands-on time", unit: "min / print" },
  { key: "consumablesPerPrint", label: "Consumables", unit: "per print" },
  { key: "overheadPct", label: "Overhead", unit: "% of direct" },
  { key: "wastePct", label: "Waste / reject allowance", unit: "% of direct" },
  { key: "targetMarginPct", label: "Target margin", unit: "% (max 99)", max: 99 },
];

const roleName = (role: InkRole) => inkRoles.find((r) => r.role === role)?.name ?? role;

/** Reads a typed rate: a number clamped to its range, or null for text that is not a number. */
export function readRate(text: string, max = Infinity): number | null {
  const t = text.trim();
  if (!t) return null;
  const n = Number(t.replace(",", "."));
  return Number.isFinite(n) ? Math.min(max, Math.max(0, n)) : null;
}

/** A number field that holds typed text while focused and commits on Enter or on leaving. */
function NumberField({
  id,
  label,
  unit,
  value,
  placeholder,
  onCommit,
}: {
  id: string;
  label: string;
  unit: string;
  value: number | undefined;
  placeholder?: string;
  onCommit: (text: string) => void;
}) {
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed !== null) onCommit(typed);
    setTyped(null);
  };
  return (
    <>
      <label htmlFor={id}>{label}</label>
      <span>
        <input
          id={id}
          inputMode="decimal"
          placeholder={placeholder}
          value={typed ?? (value === undefined ? "" : String(value))}
          onFocus={() => setTyped(value === undefined ? "" : String(value))}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={commit}
          onKeyDown={editKeys(commit, () => setTyped(null))}
        />{" "}
        <span className="muted">{unit}</span>
      </span>
    </>
  );
}

/** Enter commits what was typed and Escape drops it; either leaves the field. */
function editKeys(commit: () => void, drop: () => void) {
  return (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") commit();
    else if (e.key === "Escape") drop();
    else return;
    e.currentTarget.blur();
  };
}

/** The shop's currency, as text; committed on Enter or on leaving the field. */
function CurrencyField({ value, onCommit }: { value: string; onCommit: (text: string) => void }) {
  const [typed, setTyped] = useState<string | null>(null);
  const commit = () => {
    if (typed !== null) onCommit(typed);
    setTyped(null);
  };
  return (
    <>
      <label htmlFor="rate-currency">Shop currency</label>
      <span>
        <input
          id="rate-currency"
          maxLength={maxCurrencyLength}
          placeholder="e.g. EUR"
          value={typed ?? value}
          onChange={(e) => setTyped(e.target.value)}
          onBlur={commit}
          onKeyDown={editKeys(commit, () => setTyped(null))}
        />{" "}
        <span className="muted">shown with every amount</span>
      </span>
    </>
  );
}

function InkPrices() {
  const profiles = useApp((s) => s.profiles);
  const activeProfileId = useApp((s) => s.activeProfileId);
  const jobs = useApp((s) => s.jobs);
  const ripInfo = useApp((s) => s.ripInfoByJob);
  const cost = useApp((s) => s.costProfile);
  const save = useApp((s) => s.saveCostProfile);
  const [chosen, setChosen] = useState<string | null>(null);
  if (!profiles.length)
    return <p className="muted">No printer profiles loaded yet, so there is nothing to price per printer.</p>;
  const printerId =
    chosen ?? (profiles.some((p) => p.id === activeProfileId) ? activeProfileId! : profiles[0]!.id);
  const printer = profiles.find((p) => p.id === printerId)!;
  const unique = (roles: InkRole[]) => [...new Set(roles)];
  let channels = unique((printer.channels ?? []).map((c) => c.role));
  if (!channels.length)
    channels = unique(
      jobs
        .filter((j) => j.printerProfileId === printerId)
        .flatMap((j) => ripInfo[j.id]?.coverage.map((c) => c.channel) ?? []),
    );
  const own = cost.inkPricesByPrinter[printerId] ?? {};
  const setPrice = (role: InkRole, price: number | null) => {
    const prices = { ...own };
    if (price === null) delete prices[role];
    else prices[role] = price;
    const byPrinter = { ...cost.inkPricesByPrinter, [printerId]: prices };
    if (!Object.keys(prices).length) delete byPrinter[printerId];
    void save({ inkPricesByPrinter: byPrinter });
  };
  return (
    <>
      <label htmlFor="ink-printer">Printer</label>
      <select id="ink-printer" value={printerId} onChange={(e) => setChosen(e.target.value)}>
        {profiles.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      {channels.length === 0 ? (
        <p className="muted">
          This printer has no ink channels listed and no RIPped jobs yet, so its jobs use the colour and white
          defaults.
        </p>
      ) : (
        <div className="biz-editor">
          {channels.map((role) => {
            const fallback = isWhiteRole(role) ? cost.inkPerMlWhite : cost.inkPerMlColor;
            const price = own[role];
            return (
              <div key={role} style={{ display: "contents" }}>
                <NumberField
                  id={`ink-price-${role}`}
                  label={roleName(role)}
                  unit="per mL"
                  value={price}
                  placeholder={fallback.toFixed(2)}
                  onCommit={(text) => {
                    if (!text.trim()) return setPrice(role, null);
                    const n = readRate(text);
                    if (n !== null && n !== price) setPrice(role, n);
                  }}
                />
                <span className="biz-note muted" style={{ gridColumn: "2" }}>
                  {typeof price === "number" ? (
                    <>
                      Printer price.{" "}
                      <button type="button" className="link" onClick={() => setPrice(role, null)}>
                        Use default
                      </button>
                    </>
                  ) : (
                    `Blank = uses the ${isWhiteRole(role) ? "white" : "colour"} default (${fallback.toFixed(2)}).`
                  )}
                </span>
              </div>
            );
          })}
        </div>
      )}
    </>
  );
}

type Estimate = {
  job: JobData;
  rip: RipResultView;
  breakdown: CostBreakdown;
  substrate?: SubstrateData;
  areaSqm: number;
};

function costTooltip(e: Estimate): string {
  const b = e.breakdown;
  let substrate = "";
  if (e.substrate && b.substrate > 0) {
    substrate = ` + substrate "${e.substrate.name}" ${money(b.substrate)}`;
    if (e.substrate.costUnit === "PER_SQM")
      substrate += ` (per m² × ${e.areaSqm.toFixed(4)} m² artwork bounding box × ${e.job.quantity} — NOT the full sheet or roll width)`;
  }
  return `Garment ${money(b.garment)} + colour ink ${money(b.inkColor)} + white ink ${money(b.inkWhite)} + labor ${money(b.labor)} + consumables ${money(b.consumables)}${substrate} = direct ${money(b.directCost)}; overhead ${money(b.overhead)}; waste ${money(b.waste)}`;
}

const totalMl = (lines: InkLine[]) => lines.reduce((s, l) => s + l.ml, 0);

export function CostingTab() {
  const cost = useApp((s) => s.costProfile);
  const save = useApp((s) => s.saveCostProfile);
  const jobs = useApp((s) => s.jobs);
  const ripInfo = useApp((s) => s.ripInfoByJob);
  const fetchRipInfos = useApp((s) => s.fetchRipInfos);
  const substrates = useApp((s) => s.substrates);
  const refreshJobs = useApp((s) => s.refreshJobs);

  useEffect(() => {
    void refreshJobs();
  }, [refreshJobs]);
  useEffect(() => {
    void fetchRipInfos(jobs.map((j) => j.id));
  }, [jobs, fetchRipInfos]);

  const ordered = useMemo(
    () => [...jobs].sort((a, b) => a.queuePosition - b.queuePosition || a.id.localeCompare(b.id)),
    [jobs],
  );
  const estimates = new Map<string, Estimate>();
  for (const job of ordered) {
    const rip = ripInfo[job.id];
    if (!rip) continue;
    const substrate = findSubstrate(substrates, job.settings.substrateId);
    const areaSqm = (job.placement.widthMm * job.placement.heightMm) / 1_000_000;
    const lines = inkLines(cost, job.printerProfileId, rip.coverage, job.quantity);
    const breakdown = costBreakdown(
      cost,
      lines,
      job.quantity,
      substrateCost(substrate, job.quantity, areaSqm) ?? 0,
    );
    estimates.set(job.id, { job, rip, breakdown, substrate, areaSqm });
  }
  const all = [...estimates.values()];
  const sum = (f: (e: Estimate) => number) => all.reduce((s, e) => s + f(e), 0);

  return (
    <div className="biz" data-testid="costing-tab">
      <header>
        <h1>Costing</h1>
        <p className="muted">
          Shop rates, ink prices per printer and an estimate for every job in the queue.
        </p>
      </header>
      <div className="biz-metrics">
        <Metric label="Queued estimates" value={jobs.length} hint="Jobs available to cost" />
        <Metric
          label="Ready to estimate"
          value={jobs.filter((j) => ripInfo[j.id]).length}
          hint="Jobs with raster data"
        />
        <Metric label="Substrates" value={substrates.length} hint="Saved material records" />
        <Metric label="Target margin" value={`${cost.targetMarginPct}%`} hint="Current shop default" />
      </div>
      <p className="biz-note biz-warning">
        <strong>Estimates, not measurements.</strong> Ink figures derive from uncalibrated vendor-claimed
        consumption and your shop&apos;s rates; per-channel figures use the uncalibrated coverage model.
        Verify them against real ink usage before quoting on thin margins.
      </p>
      <section aria-label="Shop rates" className="biz-editor">
        <CurrencyField
          value={cost.currency}
          onCommit={(text) => {
            const c = readCurrency(text);
            if (c !== null && c !== cost.currency) void save({ currency: c });
          }}
        />
        {rateFields.map((f) => (
          <NumberField
            key={f.key}
            id={`rate-${f.key}`}
            label={f.label}
            unit={f.unit}
            value={cost[f.key]}
            onCommit={(text) => {
              const n = readRate(text, f.max);
              if (n !== null && n !== cost[f.key]) void save({ [f.key]: n });
            }}
          />
        ))}
        <p className="biz-note muted">
          Values commit on Enter or when you leave the field, are saved on this machine and apply to every
          estimate.
        </p>
      </section>
      <section aria-label="Ink prices by printer">
        <h2>Ink prices by printer</h2>
        <InkPrices />
      </section>
      <section aria-label="Estimates">
        {ordered.length === 0 ? (
          <p className="muted">No jobs in the queue. Queue a job to see its cost estimate.</p>
        ) : (
          <table className="biz-table" aria-label="Job estimates">
            <thead>
              <tr>
                <th>Job</th>
                <th>Qty</th>
                <th>Est. ink</th>
                <th>Ink cost (est.)</th>
                <th>Total cost</th>
                <th>Suggested price</th>
                <th>Margin</th>
              </tr>
            </thead>
            <tbody>
              {ordered.map((job) => {
                const e = estimates.get(job.id);
                if (!e)
                  return (
                    <tr key={job.id}>
                      <td>{job.name}</td>
                      <td>{job.quantity}</td>
                      <td colSpan={5}>
                        <Badge style="warning">Not known</Badge> RIP to estimate ink, cost and price
                      </td>
                    </tr>
                  );
                const b = e.breakdown;
                const inkTip = [
                  "Job total ink by channel (ESTIMATE, uncalibrated coverage model):",
                  ...b.inkLines.map(inkLineText),
                ].join("\n");
                return (
                  <tr key={job.id} data-testid={`estimate-${job.id}`}>
                    <td>
                      {job.name}
                      {e.substrate && <div className="muted">{e.substrate.name}</div>}
                    </td>
                    <td>{job.quantity}</td>
                    <td title={inkTip}>
                      {`${totalMl(b.inkLines).toFixed(1)} mL`}{" "}
                      {e.rip.stale && (
                        <Badge
                          style="warning"
                          title="Settings changed since the last RIP — this estimate may not reflect the current settings"
                        >
                          stale
                        </Badge>
                      )}
                    </td>
                    <td>{money(b.inkColor + b.inkWhite)}</td>
                    <td title={costTooltip(e)} data-testid="total-cost">
                      {money(b.totalCost)}
                    </td>
                    <td data-testid="suggested-price">{money(b.suggestedPrice)}</td>
                    <td>{`${b.marginAtSuggested.toFixed(1)}%`}</td>
                  </tr>
                );
              })}
            </tbody>
            {all.length > 0 && (
              <tfoot>
                <tr>
                  <th>Queue total (ESTIMATE)</th>
                  <td>
                    {all.length < ordered.length
                      ? `${ordered.length - all.length} of ${ordered.length} jobs not RIPped — not included`
                      : `All ${ordered.length} jobs`}
                  </td>
                  <td>{`${sum((e) => totalMl(e.breakdown.inkLines)).toFixed(1)} mL`}</td>
                  <td>{money(sum((e) => e.breakdown.inkColor + e.breakdown.inkWhite))}</td>
                  <td>{money(sum((e) => e.breakdown.totalCost))}</td>
                  <td>{money(sum((e) => e.breakdown.suggestedPrice))}</td>
                  <td />
                </tr>
              </tfoot>
            )}
          </table>
        )}
        {all.length > 0 && (
          <details>
            <summary>Ink by channel per job (ESTIMATE)</summary>
            {all.map((e) => (
              <div key={e.job.id}>
                <strong>{e.job.name}</strong>
                <ul>
                  {e.breakdown.inkLines.map((l) => (
                    <li key={l.channel}>{inkLineText(l)}</li>
                  ))}
                </ul>
              </div>
            ))}
          </details>
        )}
      </section>
      <SubstrateLibrary />
    </div>
  );
}
