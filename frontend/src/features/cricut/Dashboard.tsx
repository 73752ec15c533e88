// The Cut Studio's dashboard: the hand-off to the cutting machine's own software, the open project,
// the cards that start work, and the saved projects with Open and Delete.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CraftProjectKind, CraftProjectSummary } from "../../api/records.gen";
import { onLinux } from "../../model/platformText";
import { appStore, useApp } from "../../store/appStore";
import { isDirty, kindLabel } from "./projects";
import { localTime } from "./saveQueue";
import { UnitSwitch } from "./UnitSwitch";

type Installed = boolean | null;

/** Said instead of offering the download where the cutting software has no version to install. */
export const noDesignSpaceOnLinux =
  "Cricut Design Space does not run on Linux, so there is nothing to install here. Copy the exported file to a Windows or Mac computer, or to a phone or tablet with the Design Space app, and upload it there.";

/** "Get Design Space", or on Linux, where it cannot be installed, the sentence saying so. */
export function GetDesignSpace({ onClick, linux = onLinux }: { onClick: () => void; linux?: boolean }) {
  if (linux) return <p className="cut-handoff__note">{noDesignSpaceOnLinux}</p>;
  return (
    <button type="button" className="button" onClick={onClick}>
      Get Design Space
    </button>
  );
}

/** Whether the cutting software is installed; null while it is being checked. */
export function useDesignSpace(): [Installed, () => void] {
  const [installed, setInstalled] = useState<Installed>(null);
  const check = useCallback(() => {
    setInstalled(null);
    void appStore.getState().cutActions.designSpaceInstalled().then(setInstalled);
  }, []);
  useEffect(check, [check]);
  return [installed, check];
}

export function HandOff() {
  const [installed, check] = useDesignSpace();
  const openDownload = useApp((s) => s.cutActions.openDesignSpaceDownload);
  return (
    <section className="cut-handoff" aria-labelledby="cut-handoff-heading">
      <h3 id="cut-handoff-heading">Safe Cricut handoff</h3>
      <p>Quorvex prepares your Cricut project.</p>
      <p className="cut-handoff__status" role="status">
        {installed === null
          ? "Checking Design Space…"
          : installed
            ? "Design Space installed"
            : "Design Space not found"}
      </p>
      {installed === false && (
        <div className="cut-records__actions">
          <button type="button" className="button" onClick={check}>
            Check again
          </button>
          <GetDesignSpace onClick={() => void openDownload("dashboard")} />
        </div>
      )}
      <ol className="cut-handoff__steps">
        <li>
          <strong>Design &amp; check</strong> <span>Size, cut paths, material, mirror and machine fit</span>
        </li>
        <li>
          <strong>Export Cricut SVG</strong> <span>Quorvex blocks known file problems before export</span>
        </li>
        <li>
          <strong>Open in Design Space</strong>{" "}
          <span>Confirm operations and run the Cricut from its official app</span>
        </li>
      </ol>
      <p>
        Quorvex prepares your Cricut project. Export a validated, correctly sized file, then open it in Cricut
        Design Space to connect and cut.
      </p>
    </section>
  );
}

/** An action that would replace an open session with unsaved work waits for this bar's answer. */
export type Guarded = (label: string, go: () => void) => void;

export function DiscardBar({
  name,
  label,
  onKeep,
  onDiscard,
}: {
  name: string;
  label: string;
  onKeep: () => void;
  onDiscard: () => void;
}) {
  return (
    <div className="cut-discard" role="alert">
      <span>
        “{name}” has changes that are not saved. To {label}, they will be discarded.
      </span>
      <button type="button" className="button" onClick={onKeep}>
        Keep editing
      </button>
      <button type="button" className="button button--danger" onClick={onDiscard}>
        Discard changes and continue
      </button>
    </div>
  );
}

const countText = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;
const laterNote = "Coming in a later phase";

type Card = { id: string; title: string; text: string; action?: () => void; count?: string };

function ProjectList({ guard, refreshKey }: { guard: Guarded; refreshKey: number }) {
  const { listProjects, openProject, deleteProject } = useApp((s) => s.cutActions);
  const [rows, setRows] = useState<CraftProjectSummary[] | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const refresh = useCallback(() => {
    setRows(null);
    void listProjects().then((r) => setRows(r.kind === "read" ? r.projects : []));
  }, [listProjects]);
  useEffect(refresh, [refresh, refreshKey]);
  return (
    <section id="cut-open-project" className="cut-projects" aria-labelledby="cut-projects-heading">
      <header className="cut-projects__header">
        <h3 id="cut-projects-heading">Open Project</h3>
        <button type="button" className="button" onClick={refresh}>
          Refresh
        </button>
      </header>
      {rows === null ? (
        <p role="status">Reading your projects…</p>
      ) : rows.length === 0 ? (
        <p>No saved Cricut projects yet. Start one from the cards, then Save it.</p>
      ) : (
        <ul className="cut-projects__list" aria-label="Saved projects">
          {rows.map((p) => (
            <li key={p.id} className="cut-projects__row">
              <span className="cut-projects__name">{p.name}</span>
              <span className="cut-projects__meta">
                {kindLabel(p.kind)} · saved {localTime(p.updatedAt)}
              </span>
              <button
                type="button"
                className="button"
                aria-label={`Open ${p.name}`}
                onClick={() => guard("open another project", () => void openProject(p.id))}
              >
                Open
              </button>
              {asking === p.id ? (
                <>
                  <button type="button" className="button" onClick={() => setAsking(null)}>
                    Keep
                  </button>
                  <button
                    type="button"
                    className="button button--danger"
                    onClick={() => {
                      setAsking(null);
                      void deleteProject(p.id, p.name).then((ok) => ok && refresh());
                    }}
                  >
                    Delete for good
                  </button>
                </>
              ) : (
                <button
                  type="button"
                  className="button"
                  title="Delete this project and all its saved versions"
                  aria-label={`Delete ${p.name}`}
                  onClick={() => setAsking(p.id)}
                >
                  Delete
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function Dashboard({ guard, startWizard }: { guard: Guarded; startWizard: () => void }) {
  const loaded = useApp((s) => s.cut.recordsLoaded);
  const materials = useApp((s) => s.cut.materials.length);
  const machinesOwned = useApp((s) => s.cut.ownedMachines.length);
  const session = useApp((s) => s.cut.session);
  const { go, newProjectOfKind, newProjectFromSvg } = useApp((s) => s.cutActions);
  const listRef = useRef<HTMLDivElement>(null);
  const start = (kind: CraftProjectKind, label: string) => guard(label, () => newProjectOfKind(kind));
  const cards: Card[] = [
    {
      id: "create-cut",
      title: "Create Cut Design",
      text: "A vinyl decal on a 12 × 12 in artboard.",
      action: () => start("VINYL_DECAL", "start a new cut design"),
    },
    {
      id: "create-htv",
      title: "Create HTV Project",
      text: "Heat-transfer vinyl for a garment, cut mirrored.",
      action: () => start("HTV_SHIRT", "start a new HTV project"),
    },
    {
      id: "import-svg",
      title: "Import SVG",
      text: "Start a project from an SVG file made in another program.",
      action: () => guard("import an SVG as a new project", () => void newProjectFromSvg()),
    },
    {
      id: "new-project",
      title: "New Cricut Project",
      text: "Choose the kind, machine, material and size step by step.",
      action: () => guard("create a new project", startWizard),
    },
    {
      id: "open-project",
      title: "Open Project",
      text: "Continue a project you saved.",
      action: () => listRef.current?.scrollIntoView({ block: "start" }),
    },
    {
      id: "machines",
      title: "My Machines",
      text: "The cutters you own and what Cricut documents for each.",
      action: () => go({ name: "machines", back: "dashboard" }),
      count: countText(machinesOwned, "machine"),
    },
    {
      id: "materials",
      title: "Material Library",
      text: "The vinyl, HTV, card and paper you really have.",
      action: () => go({ name: "materials", back: "dashboard" }),
      count: countText(materials, "material"),
    },
    { id: "sticker-studio", title: "Sticker Studio", text: "Print Then Cut sticker sheets." },
    { id: "image-to-svg", title: "Convert Image to SVG", text: "Trace a picture into cut paths." },
    { id: "batch-names", title: "Batch Names & Numbers", text: "One design, many names or numbers." },
    { id: "mat-studio", title: "Mat Studio", text: "Lay pieces out on the cutting mat." },
    { id: "export-center", title: "Export Center", text: "Every file you exported, in one place." },
  ];
  return (
    <main className="cut-records">
      <header className="cut-header">
        <div>
          <p className="cut-header__workspace">Vevizu Vezovi</p>
          <h2>Cut design workspace</h2>
          <p>
            Design cut files, check them against what Cricut documents for your machine, and export an SVG for
            Cricut Design Space.
          </p>
        </div>
        <UnitSwitch />
      </header>
      <HandOff />
      {session && (
        <section className="cut-open" aria-labelledby="cut-open-heading">
          <h3 id="cut-open-heading">Open project</h3>
          <p>
            <strong>{session.project.name}</strong> {kindLabel(session.project.kind)}
            {isDirty(session) ? " · unsaved changes" : ""}
          </p>
          <button type="button" className="button button--primary" onClick={() => go({ name: "editor" })}>
            Continue editing
          </button>
        </section>
      )}
      <ul className="cut-cards" aria-label="Cut workspace">
        {cards.map((c) => (
          <li key={c.id}>
            <button type="button" className="cut-card" onClick={c.action} disabled={!c.action}>
              <span className="cut-card__title">{c.title}</span>
              <span className="cut-card__text">{c.text}</span>
              {!c.action ? (
                <span className="cut-card__count">{laterNote}</span>
              ) : c.count === undefined ? (
                <span className="cut-card__count">Start ›</span>
              ) : loaded ? (
                <span className="cut-card__count">{c.count}</span>
              ) : (
                <span className="cut-card__count">
                  ? <span className="cut-card__text">Count not known</span>
                </span>
              )}
            </button>
          </li>
        ))}
      </ul>
      <div ref={listRef}>
        <ProjectList guard={guard} refreshKey={0} />
      </div>
    </main>
  );
}
