// The routing rules above the queue table: which destinations each printer, mode and media kind
// goes to, tried in order. Every change is saved at once.
import { useMemo } from "react";
import { ConfirmButton } from "../../components/ConfirmButton";
import { printModeLabels } from "../../model/jobSettings";
import { mediaKindLabels, mediaKindsFor } from "../../model/media";
import type { MediaKind, PrintMode } from "../../model/records";
import { printModes } from "../../model/records";
import { useApp } from "../../store/appStore";
import type { DestinationChoice, RoutingRule } from "./routing";
import { destinationChoices, destinationKey, destinationLabel, neverUsedNote } from "./routing";
import { useScannedQueues } from "./RouteCell";
import "./routing.css";

const anyValue = "";

type RuleEditorProps = {
  rule: RoutingRule;
  index: number;
  rules: RoutingRule[];
  choices: DestinationChoice[];
  update: (rule: RoutingRule) => void;
  remove: () => void;
};

function RuleEditor({ rule, index, rules, choices, update, remove }: RuleEditorProps) {
  const profiles = useApp((s) => s.profiles);
  const folders = useApp((s) => s.handoffFolders);
  const kinds = mediaKindsFor[rule.mode];
  const removedPrinter =
    rule.printerProfileId !== null && !profiles.some((p) => p.id === rule.printerProfileId);
  const note = neverUsedNote(rules, index, profiles);
  const used = new Set(rule.destinations.map(destinationKey));
  const addable = choices.filter((c) => !used.has(c.key));
  const n = index + 1;

  const move = (i: number, step: -1 | 1) => {
    const destinations = [...rule.destinations];
    [destinations[i], destinations[i + step]] = [destinations[i + step]!, destinations[i]!];
    update({ ...rule, destinations });
  };

  return (
    <li className="routing-rule" data-testid={`routing-rule-${rule.id}`}>
      <div className="routing-rule__match">
        <label>
          Printer{" "}
          <select
            aria-label={`Printer of rule ${n}`}
            value={rule.printerProfileId ?? anyValue}
            onChange={(e) => update({ ...rule, printerProfileId: e.target.value || null })}
          >
            <option value={anyValue}>Any printer</option>
            {removedPrinter && <option value={rule.printerProfileId!}>Removed printer</option>}
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          Mode{" "}
          <select
            aria-label={`Mode of rule ${n}`}
            value={rule.mode}
            onChange={(e) => update({ ...rule, mode: e.target.value as PrintMode, media: null })}
          >
            {printModes.map((m) => (
              <option key={m} value={m}>
                {printModeLabels[m]}
              </option>
            ))}
          </select>
        </label>
        {kinds.length === 0 ? (
          <span className="muted">Media: n/a for {printModeLabels[rule.mode]}</span>
        ) : (
          <label>
            Media{" "}
            <select
              aria-label={`Media of rule ${n}`}
              value={rule.media ?? anyValue}
              onChange={(e) => update({ ...rule, media: (e.target.value || null) as MediaKind | null })}
            >
              <option value={anyValue}>Any (default for the mode)</option>
              {kinds.map((k) => (
                <option key={k} value={k}>
                  {mediaKindLabels[k]}
                </option>
              ))}
            </select>
          </label>
        )}
      </div>
      {note && <p className="biz-warning">{note}</p>}
      {rule.destinations.length === 0 ? (
        <p className="muted">No destination yet</p>
      ) : (
        <ol className="routing-rule__destinations" aria-label={`Destinations of rule ${n}`}>
          {rule.destinations.map((d, i) => {
            const label = destinationLabel(d, folders);
            return (
              // a stored list may name one destination twice
              <li key={`${i}:${destinationKey(d)}`}>
                <span>{label}</span>{" "}
                <button
                  type="button"
                  title="Try earlier"
                  aria-label={`Try ${label} earlier`}
                  disabled={i === 0}
                  onClick={() => move(i, -1)}
                >
                  ▲
                </button>
                <button
                  type="button"
                  title="Try later"
                  aria-label={`Try ${label} later`}
                  disabled={i === rule.destinations.length - 1}
                  onClick={() => move(i, 1)}
                >
                  ▼
                </button>
                <button
                  type="button"
                  aria-label={`Remove ${label}`}
                  onClick={() =>
                    update({ ...rule, destinations: rule.destinations.filter((_, j) => j !== i) })
                  }
                >
                  Remove
                </button>
              </li>
            );
          })}
        </ol>
      )}
      <div className="routing-rule__actions">
        <label>
          Add destination{" "}
          <select
            aria-label={`Add destination to rule ${n}`}
            value=""
            disabled={addable.length === 0}
            onChange={(e) => {
              const chosen = addable.find((c) => c.key === e.target.value);
              if (chosen) update({ ...rule, destinations: [...rule.destinations, chosen.destination] });
            }}
          >
            <option value="">{addable.length === 0 ? "Nothing else to add" : "Choose…"}</option>
            {addable.map((c) => (
              <option key={c.key} value={c.key}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <ConfirmButton confirmLabel="Delete rule?" onConfirm={remove}>
          Delete rule
        </ConfirmButton>
      </div>
    </li>
  );
}

export function RoutingRulesEditor() {
  const routing = useApp((s) => s.routing);
  const folders = useApp((s) => s.handoffFolders);
  const saveRouting = useApp((s) => s.saveRouting);
  const queues = useScannedQueues();
  const choices = useMemo(() => destinationChoices(queues, folders), [queues, folders]);
  const rules = routing.rules;
  const save = (next: RoutingRule[]) => void saveRouting({ ...routing, rules: next });

  return (
    <details className="routing-rules">
      <summary>Routing rules ({rules.length})</summary>
      <p className="muted">
        Routing only picks where a job goes. Nothing is sent until you press Print, Send or Hand off.
        Destinations are tried in order; the first one available is used.
      </p>
      {queues === null && (
        <p className="muted">Printers not scanned yet. Run discovery to list print queues.</p>
      )}
      <ol className="routing-rules__list">
        {rules.map((rule, i) => (
          <RuleEditor
            // two rules added within one millisecond share an id
            key={`${i}:${rule.id}`}
            rule={rule}
            index={i}
            rules={rules}
            choices={choices}
            update={(changed) => save(rules.map((r, j) => (j === i ? changed : r)))}
            remove={() => save(rules.filter((_, j) => j !== i))}
          />
        ))}
      </ol>
      <button
        type="button"
        onClick={() =>
          save([
            ...rules,
            {
              id: `r${Date.now().toString(36)}`,
              printerProfileId: null,
              mode: "DTG",
              media: null,
              destinations: [],
            },
          ])
        }
      >
        Add rule
      </button>
    </details>
  );
}
