// The Cut Studio. Its root reads the unit and the craft records once; the dashboard leads to the
// material library and My Machines. Projects, the editor and export are still to come, so the area
// stays marked as not built yet.
import { useEffect } from "react";
import { useApp } from "../../store/appStore";
import { MaterialLibrary } from "./MaterialLibrary";
import { MyMachines } from "./MyMachines";
import { backFrom, routeView } from "./state";
import { UnitSwitch } from "./UnitSwitch";
import "./cricut.css";

const countText = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

function Dashboard() {
  const loaded = useApp((s) => s.cut.recordsLoaded);
  const materials = useApp((s) => s.cut.materials.length);
  const machinesOwned = useApp((s) => s.cut.ownedMachines.length);
  const go = useApp((s) => s.cutActions.go);
  const card = (title: string, description: string, count: string, onOpen: () => void) => (
    <li>
      <button type="button" className="cut-card" onClick={onOpen}>
        <span className="cut-card__title">{title}</span>
        <span className="cut-card__text">{description}</span>
        {loaded ? (
          <span className="cut-card__count">{count}</span>
        ) : (
          <span className="cut-card__count">
            ? <span className="cut-card__text">Count not known</span>
          </span>
        )}
      </button>
    </li>
  );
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
      <ul className="cut-cards" aria-label="Cut workspace">
        {card(
          "My Machines",
          "The cutters you own and what Cricut documents for each.",
          countText(machinesOwned, "machine"),
          () => go({ name: "machines", back: "dashboard" }),
        )}
        {card(
          "Material Library",
          "The vinyl, HTV, card and paper you really have.",
          countText(materials, "material"),
          () => go({ name: "materials", back: "dashboard" }),
        )}
      </ul>
      <section className="not-built" aria-labelledby="cut-projects-heading">
        <h3 id="cut-projects-heading">Cricut projects</h3>
        <p>
          Cricut projects are not built yet in this build: the project list, the design editor, preflight and
          export are still to come.
        </p>
      </section>
    </main>
  );
}

export default function CricutArea() {
  const view = useApp((s) => s.cut.view);
  const hasSession = useApp((s) => s.cut.session !== null);
  const hasDraft = useApp((s) => s.cut.wizardDraft !== null);
  const { loadUnit, loadRecords, go } = useApp((s) => s.cutActions);
  useEffect(() => {
    void loadUnit();
    void loadRecords();
  }, [loadUnit, loadRecords]);
  const back = () => go(backFrom(view, hasSession, hasDraft));
  switch (routeView(view, hasSession, hasDraft)) {
    case "materials":
      return <MaterialLibrary onBack={back} />;
    case "machines":
      return <MyMachines onBack={back} />;
    default:
      return <Dashboard />;
  }
}
