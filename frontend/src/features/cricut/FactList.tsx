// The documented facts of one machine model, each with its source or the reason it is not documented.
// The record screens and the project editor's Cut Settings tab show the same list.
import type { MachineProfile } from "./catalogue";
import { chartLegend, factRows, joinedLegend } from "./facts";
import type { FactRow } from "./facts";
import type { Unit } from "./units";

function Quote({ fact }: { fact: Extract<FactRow, { state: "DOCUMENTED" }> }) {
  if (fact.quoteKind === "verbatim") return <q className="fact__quote">“{fact.quote}”</q>;
  const chart = fact.quoteKind === "chart-cell";
  return (
    <span className="fact__quote" title={chart ? chartLegend : joinedLegend}>
      {chart ? "From Cricut's comparison chart:" : "From Cricut's page, in pieces:"} {fact.quote}
    </span>
  );
}

export function FactList({ profile, unit }: { profile: MachineProfile; unit: Unit }) {
  return (
    <ul className="fact-list" aria-label={`What Cricut documents for the ${profile.model}`}>
      {factRows(profile, unit).map((fact) => (
        <li key={fact.label} className="fact">
          <span className="fact__label">{fact.label}</span>
          <span className={`chip chip--${fact.tone}`}>
            {fact.state === "DOCUMENTED" ? "Documented" : "Not documented"}
          </span>
          {fact.state === "DOCUMENTED" ? (
            <>
              <span className="fact__value">{fact.value}</span>
              <Quote fact={fact} />
              <span className="fact__source">{fact.source}</span>
            </>
          ) : (
            <span className="fact__why">{fact.why}</span>
          )}
        </li>
      ))}
    </ul>
  );
}
