// The machine groups of the set-up list that the shop has no machine in, each with a way to add one.
import { useState } from "react";
import { DeviceArt } from "../../components/DeviceArt";
import { appStore, useApp } from "../../store/appStore";
import { modelPhotoKind } from "./lineup";
import { useShopMachines } from "./MachinesTab";
import { visibleNotSetUp } from "./machineStatus";

export function NotSetUpList() {
  const ready = useApp((s) => s.startupReady);
  const { notSetUp } = useShopMachines();
  const [all, setAll] = useState(false);
  // Until the profiles are read, every group would look empty.
  if (!ready || notSetUp.length === 0) return null;
  const { shown, hidden } = visibleNotSetUp(notSetUp, all);
  return (
    <section className="not-set-up" aria-labelledby="not-set-up-title" tabIndex={-1} id="not-set-up">
      <h3 id="not-set-up-title">Not set up</h3>
      <p className="muted">Not counted as machines</p>
      <ul className="jobs-list">
        {shown.map((g) => (
          <li key={g.title} className="jobs-row">
            <span className="machine-row__art">
              <DeviceArt kind={modelPhotoKind(g.firstDevice)} />
            </span>
            <div className="jobs-row__main">
              <div>{g.title}</div>
              <div className="muted">No machine added here yet.</div>
            </div>
            <button
              type="button"
              className="button"
              onClick={() => appStore.getState().setDiscoveryOpen(true)}
            >
              Add machine
            </button>
          </li>
        ))}
      </ul>
      {(hidden > 0 || all) && notSetUp.length > 3 && (
        <button type="button" className="button button--ghost" onClick={() => setAll(!all)}>
          {all ? "Show fewer" : `Show ${hidden} more`}
        </button>
      )}
    </section>
  );
}
