import { useMemo, useState } from "react";
import { Modal } from "../../components/Modal";
import type { PaletteEntry } from "../../model/frame";
import { matchPalette } from "../../model/frame";
import { unitLongNames, units } from "../../model/units";
import {
  destinations,
  findDestination,
  groupInfo,
  supportLabels,
  userModeLabels,
  userModes,
} from "../../model/workspaces";
import { appStore, useApp } from "../../store/appStore";
import { uiStore, useUi } from "../../store/uiStore";
import { importArtworkFlow, openJobFlow } from "../../app/menuActions";
import { openWorkspace } from "../../app/workspace";

type Entry = PaletteEntry & { run: () => void };

function paletteEntries(unit: string, userMode: string, dockCollapsed: boolean): Entry[] {
  const app = appStore.getState();
  const ui = uiStore.getState();
  const workspaces: Entry[] = destinations.map((d) => ({
    id: `ws-${d.id}`,
    label: d.label,
    hint: supportLabels[d.support],
    keywords: [d.shortName, d.tagline, groupInfo[d.group].label, ...d.keywords],
    group: "Workspaces",
    run: () => openWorkspace(d),
  }));
  workspaces.splice(4, 0, {
    id: "garment-placement",
    label: "Garment placement",
    hint: "DTG Studio",
    keywords: ["garment", "placement", "shirt", "platen", "chest", "sleeve", "pocket"],
    group: "Workspaces",
    run: () => openWorkspace(findDestination("dtg")!, ["Placement", "Garment"]),
  });
  const commands: Entry[] = [
    {
      id: "launcher",
      label: "Show all workspaces",
      keywords: [],
      group: "Commands",
      run: () => ui.setLauncherOpen(true),
    },
    {
      id: "import",
      label: "Import artwork…",
      keywords: [],
      group: "Commands",
      run: () => void importArtworkFlow(),
    },
    {
      id: "open-project",
      label: "Open project…",
      keywords: ["job", "quorvex", "load"],
      group: "Commands",
      run: () => void openJobFlow("Quorvex Project", "Could not open project"),
    },
    {
      id: "add-printer",
      label: "Add printer…",
      keywords: [],
      group: "Commands",
      run: () => app.setDiscoveryOpen(true),
    },
    {
      id: "chooser",
      label: "Choose device & startup workspace…",
      keywords: [],
      group: "Commands",
      run: () => app.setChooserOpen(true),
    },
    {
      id: "settings",
      label: "All settings…",
      keywords: [],
      group: "Commands",
      run: () => ui.openSettings("general"),
    },
    {
      id: "dock-labels",
      label: dockCollapsed ? "Show dock labels" : "Hide dock labels",
      keywords: [],
      group: "Commands",
      run: () => ui.setDockCollapsed(!dockCollapsed),
    },
    ...units
      .filter((u) => u !== unit)
      .map((u) => ({
        id: `unit-${u}`,
        label: `Measure in ${unitLongNames[u]}`,
        keywords: [],
        group: "Commands",
        run: () => app.setUnit(u),
      })),
    ...userModes
      .filter((m) => m !== userMode)
      .map((m) => ({
        id: `mode-${m}`,
        label: `Switch to ${userModeLabels[m]} mode`,
        keywords: [],
        group: "Commands",
        run: () => app.setUserMode(m),
      })),
  ];
  return [...workspaces, ...commands];
}

export function CommandPalette() {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const dockCollapsed = useUi((s) => s.dockCollapsed);
  const setPaletteOpen = useUi((s) => s.setPaletteOpen);
  const entries = useMemo(
    () => paletteEntries(unit, userMode, dockCollapsed),
    [unit, userMode, dockCollapsed],
  );
  const matches = matchPalette(entries, query);
  const close = () => setPaletteOpen(false);
  const run = (entry: Entry | undefined) => {
    if (!entry) return;
    close();
    entry.run();
  };
  const groups = ["Workspaces", "Commands"].map((g) => ({
    name: g,
    items: matches.filter((m) => m.group === g),
  }));
  const order = groups.flatMap((g) => g.items);
  const current = Math.min(active, Math.max(0, order.length - 1));

  return (
    <Modal label="Command palette" onClose={close} className="palette" initialFocus="input">
      <input
        type="text"
        className="palette__search"
        placeholder="Switch workspace or run a command…"
        aria-label="Switch workspace or run a command"
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            if (order.length === 0) return;
            const step = e.key === "ArrowDown" ? 1 : -1;
            setActive((current + step + order.length) % order.length);
          } else if (e.key === "Enter") {
            e.preventDefault();
            run(order[current]);
          }
        }}
      />
      <div className="palette__list" role="listbox" aria-label="Results">
        {order.length === 0 && <p className="muted">Nothing matches “{query.trim()}”.</p>}
        {groups
          .filter((g) => g.items.length)
          .map((g) => (
            <div key={g.name} role="group" aria-label={g.name}>
              <p className="palette__group">{g.name}</p>
              {g.items.map((item) => {
                const index = order.indexOf(item);
                return (
                  <div
                    key={item.id}
                    role="option"
                    aria-selected={index === current}
                    className={`palette__item ${index === current ? "is-active" : ""}`}
                    onMouseMove={() => setActive(index)}
                    onClick={() => run(item)}
                  >
                    <span>{item.label}</span>
                    {item.hint && <span className="palette__hint">{item.hint}</span>}
                  </div>
                );
              })}
            </div>
          ))}
      </div>
      <footer className="palette__foot">
        <span>↑ ↓ move</span>
        <span>↵ open</span>
        <span>⌘K toggle</span>
      </footer>
    </Modal>
  );
}
