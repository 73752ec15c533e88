import { useEffect, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { Modal } from "../../components/Modal";
import { dockOrder } from "../../model/frame";
import { unitLongNames, units } from "../../model/units";
import { withModifier } from "../../model/platformText";
import { currentDestination, findDestination, userModeLabels, userModes } from "../../model/workspaces";
import type { WorkspaceDestination } from "../../model/workspaces";
import { appVersion, useApp } from "../../store/appStore";
import { useUi } from "../../store/uiStore";
import { actions, garmentPlacementId, workspaceActionId } from "../../actions/actions";
import { SupportDialog } from "./SupportDialog";

type Panel = "settings" | "support" | null;
type Tip = { label: string; top: number; left: number } | null;

function DockButton(props: {
  label: string;
  icon: string;
  active?: boolean;
  expanded?: boolean;
  collapsed: boolean;
  showTip: (tip: Tip) => void;
  onClick: () => void;
}) {
  // The collapsed dock scrolls, which would clip a tooltip drawn inside it: the tip is one fixed
  // element beside the dock, shown for the hovered or focused button.
  const show = (e: React.SyntheticEvent<HTMLButtonElement>) => {
    if (!props.collapsed) return;
    const r = e.currentTarget.getBoundingClientRect();
    props.showTip({ label: props.label, top: r.top + r.height / 2, left: r.right + 8 });
  };
  return (
    <button
      type="button"
      className={`dock__item ${props.active ? "is-active" : ""}`}
      aria-current={props.active ? "page" : undefined}
      aria-expanded={props.expanded}
      aria-label={props.label}
      onMouseEnter={show}
      onFocus={(e) => {
        show(e);
        e.currentTarget.scrollIntoView({ block: "nearest" });
      }}
      onMouseLeave={() => props.showTip(null)}
      onBlur={() => props.showTip(null)}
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
  const collapsed = useUi((s) => s.dockCollapsed);
  const order = useUi((s) => s.dockOrder);
  const hidden = useUi((s) => s.dockHidden);
  const favorites = useUi((s) => s.favorites);
  const setDockCollapsed = useUi((s) => s.setDockCollapsed);
  const [panel, setPanel] = useState<Panel>(null);
  const [tip, setTip] = useState<Tip>(null);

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

  const opener = useRef<HTMLElement | null>(null);
  useEffect(() => {
    if (!panel) return;
    const onDown = (e: PointerEvent) => {
      const t = e.target as Node;
      if (panelRef.current?.contains(t) || nav.current?.querySelector(".dock__foot")?.contains(t)) return;
      setPanel(null);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [panel]);
  const closePanel = () => setPanel(null);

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
    if (opener.current?.isConnected) opener.current.focus();
    fn();
  };
  const run = (id: string) => closeThen(() => void actions.perform(id));
  const toggle = (which: Exclude<Panel, null>) => () => {
    opener.current = document.activeElement as HTMLElement | null;
    setPanel(panel === which ? null : which);
  };
  const common = { collapsed, showTip: setTip };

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
            {...common}
            onClick={() => void actions.perform(workspaceActionId(d.id))}
          />
        ))}
        {items.map((i) => (
          <DockButton
            key={i.id}
            label={i.label}
            icon={i.icon}
            {...common}
            active={i === activeItem}
            onClick={() =>
              void actions.perform(i.focus.length ? garmentPlacementId : workspaceActionId(i.destination))
            }
          />
        ))}
      </div>
      <div className="dock__foot">
        <DockButton
          label="Settings"
          icon="settings"
          {...common}
          expanded={panel === "settings"}
          onClick={toggle("settings")}
        />
        <DockButton
          label="Support"
          icon="support"
          {...common}
          expanded={panel === "support"}
          onClick={toggle("support")}
        />
        <DockButton
          label={collapsed ? "Show labels" : "Hide labels"}
          icon="grid"
          {...common}
          onClick={() => void actions.perform("dock.labels")}
        />
      </div>
      {panel === "settings" && (
        <Modal
          modeless
          panelRef={panelRef}
          className="dock-panel"
          label="Quick settings"
          onClose={closePanel}
          initialFocus="input, button, select"
        >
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
          <button type="button" className="button" onClick={run("machine.workspace")}>
            Startup device & workspace…
          </button>
          <button type="button" className="button" onClick={run("settings.open")}>
            ⚙ All settings…
          </button>
          <button type="button" className="button" onClick={run("palette.toggle")}>
            Command palette {withModifier("K")}
          </button>
          <button type="button" className="button" onClick={run("settings.keyboard")}>
            Keyboard shortcuts
          </button>
        </Modal>
      )}
      {panel === "support" && (
        <Modal
          modeless
          panelRef={panelRef}
          className="dock-panel"
          label="Support"
          onClose={closePanel}
          initialFocus="input, button, select"
        >
          <h2>Support</h2>
          <p>Quorvex Redozu Vizera v{appVersion}</p>
          <p>
            No support email address is set in this build yet. You can still write a machine-support request
            and copy it to send yourself.
          </p>
          <button type="button" className="button" onClick={closeThen(() => setSupportOpen(true))}>
            Request support for a machine…
          </button>
        </Modal>
      )}
      {supportOpen && <SupportDialog onClose={() => setSupportOpen(false)} />}
      {tip && (
        <div role="tooltip" className="dock-tooltip" style={{ top: tip.top, left: tip.left }}>
          {tip.label}
        </div>
      )}
    </nav>
  );
}
