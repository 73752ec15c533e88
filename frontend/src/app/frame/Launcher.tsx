import { useState } from "react";
import { Icon } from "../../components/Icon";
import { Modal } from "../../components/Modal";
import type { WorkspaceDestination, WorkspaceGroup } from "../../model/workspaces";
import {
  currentDestination,
  destinations,
  findDestination,
  groupInfo,
  isCurrent,
  searchDestinations,
} from "../../model/workspaces";
import { useApp } from "../../store/appStore";
import { useUi } from "../../store/uiStore";
import { actions, workspaceActionId } from "../../actions/actions";
import { workspaceBuilt, workspaceSupportLabel } from "../workspace";

/** Opens a destination through its registered action and closes the launcher. */
function openFromLauncher(dest: WorkspaceDestination, close: () => void) {
  close();
  void actions.perform(workspaceActionId(dest.id));
}

export const supportGlyph: Record<string, string> = {
  IMPLEMENTED: "check",
  FILE_PREP: "file",
  READER: "file",
  UNVERIFIED: "triangle",
  EXPERIMENTAL: "triangle",
  COMING_SOON: "unknown",
  DISABLED: "unknown",
};

function Card({
  dest,
  compact,
  current,
}: {
  dest: WorkspaceDestination;
  compact: boolean;
  current: WorkspaceDestination;
}) {
  const favorites = useUi((s) => s.favorites);
  const toggleFavorite = useUi((s) => s.toggleFavorite);
  const setLauncherOpen = useUi((s) => s.setLauncherOpen);
  const here = isCurrent(dest, current);
  const fav = favorites.includes(dest.id);
  return (
    <div className={`ws-card ${compact ? "ws-card--compact" : ""} ${here ? "is-current" : ""}`}>
      <button
        type="button"
        className="ws-card__open"
        data-destination={dest.id}
        onClick={() => openFromLauncher(dest, () => setLauncherOpen(false))}
      >
        <Icon name={dest.icon} size={20} />
        <span className="ws-card__text">
          <span className="ws-card__label">{dest.label}</span>
          <span className="ws-card__desc">{compact ? dest.tagline : dest.description}</span>
          {!compact && (
            <span
              className={`badge badge--${workspaceBuilt(dest) ? dest.support.toLowerCase() : "not-built"}`}
            >
              <Icon
                name={workspaceBuilt(dest) ? (supportGlyph[dest.support] ?? "unknown") : "unknown"}
                size={12}
              />{" "}
              {workspaceSupportLabel(dest)}
            </span>
          )}
        </span>
        {here ? (
          <span title="Current workspace">
            <Icon name="check" />
          </span>
        ) : (
          <Icon name="arrow" />
        )}
      </button>
      <button
        type="button"
        className={`ws-card__star ${fav ? "is-on" : ""}`}
        aria-pressed={fav}
        aria-label={fav ? `Remove ${dest.label} from favorites` : `Add ${dest.label} to favorites`}
        title={fav ? `Remove ${dest.label} from favorites` : `Add ${dest.label} to favorites`}
        onClick={() => toggleFavorite(dest.id)}
      >
        <Icon name="star" size={14} />
      </button>
    </div>
  );
}

const columns: WorkspaceGroup[][] = [
  ["DESIGN", "PRODUCTION"],
  ["RIP", "BUSINESS"],
];

export function Launcher() {
  const [query, setQuery] = useState("");
  const area = useApp((s) => s.area);
  const printMode = useApp((s) => s.printMode);
  const favorites = useUi((s) => s.favorites);
  const recents = useUi((s) => s.recents);
  const setLauncherOpen = useUi((s) => s.setLauncherOpen);
  const current = currentDestination(area, printMode);
  const searching = query.trim() !== "";
  const results = searchDestinations(query);
  const close = () => setLauncherOpen(false);
  const list = (ids: string[]) => ids.map(findDestination).filter((x): x is WorkspaceDestination => !!x);

  return (
    <Modal label="Choose where you want to work" onClose={close} className="launcher" initialFocus="input">
      <div className="launcher__head modal__head">
        <div>
          <p className="launcher__eyebrow">Quorvex Redozu Vizera</p>
          <h2>Choose where you want to work</h2>
          <p>Each workspace is designed for a specific part of your production workflow.</p>
        </div>
        <button type="button" className="button button--ghost" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      <input
        type="search"
        className="launcher__search"
        placeholder="Search workspaces…"
        aria-label="Search workspaces"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || !searching || !results[0]) return;
          // Without this the same key press would also activate the control focus returns to.
          e.preventDefault();
          openFromLauncher(results[0], close);
        }}
      />
      <div className="launcher__body">
        {searching ? (
          <section>
            <p className="launcher__count">
              {results.length === 0
                ? `No workspace matches “${query.trim()}”`
                : `${results.length} ${results.length === 1 ? "workspace" : "workspaces"}`}
            </p>
            <div className="ws-grid">
              {results.map((d) => (
                <Card key={d.id} dest={d} compact={false} current={current} />
              ))}
            </div>
          </section>
        ) : (
          <>
            {favorites.length > 0 && (
              <section>
                <h3>Favorites</h3>
                <div className="ws-row">
                  {list(favorites).map((d) => (
                    <Card key={d.id} dest={d} compact current={current} />
                  ))}
                </div>
              </section>
            )}
            <section>
              <h3>Recent workspaces</h3>
              {recents.length === 0 ? (
                <p className="muted">Workspaces you open will appear here.</p>
              ) : (
                <div className="ws-row">
                  {list(recents.slice(0, 4)).map((d) => (
                    <Card key={d.id} dest={d} compact current={current} />
                  ))}
                </div>
              )}
            </section>
            <div className="launcher__columns">
              {columns.map((groups) => (
                <div key={groups.join()} className="launcher__column">
                  {groups.map((g) => (
                    <section key={g} className="launcher__group">
                      <h3>{groupInfo[g].label}</h3>
                      <p className="muted">{groupInfo[g].description}</p>
                      {destinations
                        .filter((d) => d.group === g)
                        .map((d) => (
                          <Card key={d.id} dest={d} compact={false} current={current} />
                        ))}
                    </section>
                  ))}
                </div>
              ))}
            </div>
          </>
        )}
      </div>
      <footer className="launcher__foot modal__foot">
        <p>Labels describe what this build can do. They do not claim that any hardware is connected.</p>
        <button
          type="button"
          className="link"
          onClick={() => {
            close();
            void actions.perform("machine.workspace");
          }}
        >
          Not sure? Start from what you are making…
        </button>
      </footer>
    </Modal>
  );
}
