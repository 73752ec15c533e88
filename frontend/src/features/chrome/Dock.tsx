import { useEffect, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { dockOrder } from "../../model/frame";
import { unitLongNames, units } from "../../model/units";
import { currentDestination, findDestination, userModeLabels, userModes } from "../../model/workspaces";
import type { WorkspaceDestination } from "../../model/workspaces";
import { appVersion, useApp } from "../../store/appStore";
import { useUi } from "../../store/uiStore";
import { openWorkspace } from "../../app/workspace";
import { SupportDialog } from "./SupportDialog";

type Panel = "settings" | "support" | null;

function DockButton(props: {
  label: string;
  icon: string;
  active?: boolean;
  collapsed: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={`dock__item ${props.active ? "is-active" : ""}`}
      aria-current={props.active ? "page" : undefined}
      aria-label={props.label}
      data-tooltip={props.collapsed ? props.label : undefined}
      onClick={props.onClick}
    >
      <Icon name={props.icon} size={20} />
      {!props.collapsed && <span className="dock__label">{props.label}</span>}
    </button>
  );
}

export function Dock() {
  const area = useApp((s) => s.area);
  const printMode = useApp((s) => s.printMode);
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const setUnit = useApp((s) => s.setUnit);
  const setUserMode = useApp((s) => s.setUserMode);
  const setChooserOpen = useApp((s) => s.setChooserOpen);
  const collapsed = useUi((s) => s.dockCollapsed);
  const order = useUi((s) => s.dockOrder);
  const hidden = useUi((s) => s.dockHidden);
  const favorites = useUi((s) => s.favorites);
  const setDockCollapsed = useUi((s) => s.setDockCollapsed);
  const openSettings = useUi((s) => s.openSettings);
  const setPaletteOpen = useUi((s) => s.setPaletteOpen);
  const [panel, setPanel] = useState<Panel>(null);
  const [supportOpen, setSupportOpen] = useState(false);
  const nav = useRef<HTMLElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);

  const current = currentDestination(area, printMode);
  const items = dockOrder(order, hidden);
  const reached = new Set(items.map((i) => i.destination));
  const pinned = favorites
    .map(findDestination)
    .filter((d): d is WorkspaceDestination => !!d && !reached.has(d.id));
  const activeItem = items.find(
    (i) =>
      i.focus.length === 0 &&
      (i.destination === current.id || (current.id === "create" && i.id === "design")),
  );

  useEffect(() => {
    if (!panel) return;
    panelRef.current?.querySelector<HTMLElement>("input, button, select")?.focus();
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (panelRef.current?.contains(t) || nav.current?.querySelector(".dock__foot")?.contains(t)) return;
      setPanel(null);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setPanel(null);
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [panel]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
    const buttons = [...(nav.current?.querySelectorAll<HTMLButtonElement>(".dock__item") ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    e.preventDefault();
    buttons[(at + (e.key === "ArrowDown" ? 1 : -1) + buttons.length) % buttons.length]!.focus();
  };
  const closeThen = (fn: () => void) => () => {
    setPanel(null);
    fn();
  };

  return (
    <nav
      ref={nav}
      className={`dock ${collapsed ? "dock--collapsed" : ""}`}
      aria-label="Workspaces"
      onKeyDown={onKeyDown}
    >
      <div className="dock__items">
        {pinned.map((d) => (
          <DockButton
            key={`fav-${d.id}`}
            label={d.shortName}
            icon={d.icon}
            collapsed={collapsed}
            onClick={() => openWorkspace(d)}
          />
        ))}
        {items.map((i) => (
          <DockButton
            key={i.id}
            label={i.label}
            icon={i.icon}
            collapsed={collapsed}
            active={i === activeItem}
            onClick={() => openWorkspace(findDestination(i.destination)!, [...i.focus])}
          />
        ))}
      </div>
      <div className="dock__foot">
        <DockButton
          label="Settings"
          icon="settings"
          collapsed={collapsed}
          onClick={() => setPanel(panel === "settings" ? null : "settings")}
        />
        <DockButton
          label="Support"
          icon="support"
          collapsed={collapsed}
          onClick={() => setPanel(panel === "support" ? null : "support")}
        />
        <DockButton
          label={collapsed ? "Show labels" : "Hide labels"}
          icon="grid"
          collapsed={collapsed}
          onClick={() => setDockCollapsed(!collapsed)}
        />
      </div>
      {panel === "settings" && (
        <div ref={panelRef} className="dock-panel" role="dialog" aria-label="Quick settings">
          <h2>Quick settings</h2>
          <fieldset>
            <legend>Units</legend>
            {units.map((u) => (
              <label key={u}>
                <input type="radio" name="dock-unit" checked={unit === u} onChange={() => setUnit(u)} />
                {`${unitLongNames[u][0]!.toUpperCase()}${unitLongNames[u].slice(1)} (${u})`}
              </label>
            ))}
          </fieldset>
          <fieldset>
            <legend>Interface level</legend>
            {userModes.map((m) => (
              <label key={m}>
                <input
                  type="radio"
                  name="dock-mode"
                  checked={userMode === m}
                  onChange={() => setUserMode(m)}
                />
                {userModeLabels[m]}
              </label>
            ))}
          </fieldset>
          <label>
            <input
              type="checkbox"
              checked={!collapsed}
              onChange={(e) => setDockCollapsed(!e.target.checked)}
            />{" "}
            Show workspace labels
          </label>
          <button type="button" className="button" onClick={closeThen(() => setChooserOpen(true))}>
            Startup device & workspace…
          </button>
          <button type="button" className="button" onClick={closeThen(() => openSettings("general"))}>
            ⚙ All settings…
          </button>
          <button type="button" className="button" onClick={closeThen(() => setPaletteOpen(true))}>
            Command palette ⌘K
          </button>
          <button type="button" className="button" onClick={closeThen(() => openSettings("keyboard"))}>
            Keyboard shortcuts
          </button>
        </div>
      )}
      {panel === "support" && (
        <div ref={panelRef} className="dock-panel" role="dialog" aria-label="Support">
          <h2>Support</h2>
          <p>Quorvex Redozu Vizera v{appVersion}</p>
          <p>
            No support email address is set in this build yet. You can still write a machine-support request
            and copy it to send yourself.
          </p>
          <button type="button" className="button" onClick={closeThen(() => setSupportOpen(true))}>
            Request support for a machine…
          </button>
        </div>
      )}
      {supportOpen && <SupportDialog onClose={() => setSupportOpen(false)} />}
    </nav>
  );
}
