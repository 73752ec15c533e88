// "New Cricut Project": four steps whose answers live in the workspace store, so that a detour to My
// Machines or the material library keeps them.
import type { ReactNode } from "react";
import { useApp } from "../../store/appStore";
import { machines, displayName as modelName, machineById } from "./catalogue";
import type { Guarded } from "./Dashboard";
import { projectKinds } from "./projects";
import { categoryLabels, materialText } from "./records";
import type { Unit } from "./units";
import { formatLength, formatPair, units } from "./units";
import type { WizardDraft } from "./wizard";
import {
  allSettled,
  boardOf,
  mayGoTo,
  projectFromWizard,
  sizes,
  stepProblem,
  stepTitles,
  switchCustomUnit,
} from "./wizard";

function Choice(props: {
  name: string;
  checked: boolean;
  onPick: () => void;
  label: string;
  hint?: ReactNode;
}) {
  return (
    <label className="cut-choice">
      <input type="radio" name={props.name} checked={props.checked} onChange={props.onPick} />
      <span className="cut-choice__label">{props.label}</span>
      {props.hint && <span className="cut-choice__hint">{props.hint}</span>}
    </label>
  );
}

export function Wizard({ draft, guard }: { draft: WizardDraft; guard: Guarded }) {
  const owned = useApp((s) => s.cut.ownedMachines);
  const materials = useApp((s) => s.cut.materials);
  const { setWizardDraft, go, startProject } = useApp((s) => s.cutActions);
  const edit = (patch: Partial<WizardDraft>) => setWizardDraft({ ...draft, ...patch });
  const step = draft.step;
  const problem = stepProblem(draft, step);
  const board = boardOf(draft);
  const later = "later";
  return (
    <main className="cut-records cut-wizard">
      <header className="cut-header">
        <h2>New Cricut Project</h2>
        <button
          type="button"
          className="button"
          onClick={() => {
            setWizardDraft(null);
            go({ name: "dashboard" });
          }}
        >
          Cancel
        </button>
      </header>
      <ol className="cut-wizard__steps" aria-label="Steps">
        {stepTitles.map((title, i) => {
          const n = (i + 1) as 1 | 2 | 3 | 4;
          return (
            <li key={title}>
              <button
                type="button"
                className={`button ${n === step ? "button--primary" : ""}`}
                aria-current={n === step ? "step" : undefined}
                disabled={!mayGoTo(draft, n)}
                onClick={() => edit({ step: n })}
              >
                STEP {n} {title}
              </button>
            </li>
          );
        })}
      </ol>
      <section className="cut-wizard__step" aria-label={stepTitles[step - 1]}>
        <h3>{stepTitles[step - 1]}</h3>
        {step === 1 && (
          <>
            <div role="radiogroup" aria-label="Project type">
              {projectKinds.map((k) => (
                <Choice
                  key={k.kind}
                  name="kind"
                  checked={draft.kind === k.kind}
                  onPick={() => edit({ kind: k.kind })}
                  label={k.label}
                  hint={k.hint}
                />
              ))}
            </div>
            <label>
              Project name (optional){" "}
              <input value={draft.name} onChange={(e) => edit({ name: e.target.value })} />
            </label>
            <p className="cut-choice__hint">Named after what you are making if left empty</p>
          </>
        )}
        {step === 2 && (
          <div role="radiogroup" aria-label="Machine">
            <h4>Your machines</h4>
            {owned.length === 0 ? (
              <p>
                You have not added a machine yet.{" "}
                <button
                  type="button"
                  className="button"
                  onClick={() => go({ name: "machines", back: "wizard" })}
                >
                  Add one in My Machines
                </button>
              </p>
            ) : (
              owned.map((m) => {
                const profile = machineById(m.profileId);
                return (
                  <Choice
                    key={m.id}
                    name="machine"
                    checked={draft.machine === m.id}
                    onPick={() => edit({ machine: m.id ?? null })}
                    label={m.nickname}
                    hint={`${profile ? modelName(profile) : "Model not in the catalogue"}${m.isDefault ? " · Default" : ""}`}
                  />
                );
              })
            )}
            <h4>All Cricut models</h4>
            {machines.map((m) => (
              <Choice
                key={m.id}
                name="machine"
                checked={draft.machine === m.id}
                onPick={() => edit({ machine: m.id })}
                label={modelName(m)}
                hint={`${m.series} series`}
              />
            ))}
            <Choice
              name="machine"
              checked={draft.machine === later}
              onPick={() => edit({ machine: later })}
              label="Decide later"
              hint="Preflight will say no machine is chosen until you pick one."
            />
          </div>
        )}
        {step === 3 && (
          <div role="radiogroup" aria-label="Material">
            {materials.length === 0 ? (
              <p>
                Your material library is empty — nothing is pre-filled.{" "}
                <button
                  type="button"
                  className="button"
                  onClick={() => go({ name: "materials", back: "wizard" })}
                >
                  Add materials
                </button>
              </p>
            ) : (
              materials.map((m) => (
                <Choice
                  key={m.id}
                  name="material"
                  checked={draft.material === m.id}
                  onPick={() => edit({ material: m.id ?? null })}
                  label={materialText(m)}
                  hint={`${categoryLabels[m.category]} · ${typeof m.widthMm === "number" ? formatLength(m.widthMm, draft.custom.unit, true) : "?"} wide`}
                />
              ))
            )}
            <Choice
              name="material"
              checked={draft.material === later}
              onPick={() => edit({ material: later })}
              label="Decide later"
              hint="Mirroring follows the project type until a material is chosen."
            />
          </div>
        )}
        {step === 4 && (
          <>
            <div role="radiogroup" aria-label="Project size">
              {sizes.map((s) => (
                <Choice
                  key={s.id}
                  name="size"
                  checked={draft.size === s.id}
                  onPick={() => edit({ size: s.id })}
                  label={s.label}
                  hint={s.hint}
                />
              ))}
            </div>
            {draft.size === "custom" && (
              <div className="cut-wizard__custom">
                <label>
                  Width{" "}
                  <input
                    value={draft.custom.width}
                    onChange={(e) => edit({ custom: { ...draft.custom, width: e.target.value } })}
                  />
                </label>
                <label>
                  Height{" "}
                  <input
                    value={draft.custom.height}
                    onChange={(e) => edit({ custom: { ...draft.custom, height: e.target.value } })}
                  />
                </label>
                <div className="unit-switch" role="radiogroup" aria-label="Size unit">
                  {units.map((u: Unit) => (
                    <button
                      key={u}
                      type="button"
                      role="radio"
                      aria-checked={u === draft.custom.unit}
                      className={`button ${u === draft.custom.unit ? "button--primary" : ""}`}
                      onClick={() => setWizardDraft(switchCustomUnit(draft, u))}
                    >
                      {u}
                    </button>
                  ))}
                </div>
              </div>
            )}
            {board && <p>Artboard: {formatPair(board.widthMm, board.heightMm, draft.custom.unit)}</p>}
          </>
        )}
      </section>
      <footer className="cut-records__actions">
        <button
          type="button"
          className="button"
          disabled={step === 1}
          onClick={() => edit({ step: (step - 1) as 1 | 2 | 3 })}
        >
          Back
        </button>
        {problem && <span role="status">{problem}</span>}
        {step < 4 ? (
          <button
            type="button"
            className="button button--primary"
            disabled={problem !== null}
            onClick={() => edit({ step: (step + 1) as 2 | 3 | 4 })}
          >
            Next
          </button>
        ) : (
          <button
            type="button"
            className="button button--primary"
            disabled={!allSettled(draft)}
            onClick={() => {
              const project = projectFromWizard(draft);
              if (project) guard("create a new project", () => startProject(project, false));
            }}
          >
            Create project
          </button>
        )}
      </footer>
    </main>
  );
}
