import { useEffect } from "react";
import { SimulationBanner } from "./SimulationBanner";
import { Icon } from "../../components/Icon";
import { currentDestination, userModeLabels, userModes } from "../../model/workspaces";
import { units } from "../../model/units";
import { appVersion, useApp } from "../../store/appStore";
import { useUi, uiStore } from "../../store/uiStore";
import { actions } from "../../actions/actions";
import { CommandPalette } from "./CommandPalette";
import { Launcher } from "./Launcher";
import { Toast } from "./Toast";

export function TopBar() {
  const area = useApp((s) => s.area);
  const printMode = useApp((s) => s.printMode);
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const startupReady = useApp((s) => s.startupReady);
  const setUnit = useApp((s) => s.setUnit);
  const setUserMode = useApp((s) => s.setUserMode);
  const launcherOpen = useUi((s) => s.launcherOpen);
  const paletteOpen = useUi((s) => s.paletteOpen);
  const setLauncherOpen = useUi((s) => s.setLauncherOpen);
  const current = currentDestination(area, printMode);

  useEffect(() => {
    if (!startupReady) return;
    const ui = uiStore.getState();
    ui.recordRecent(current.id === "create" ? ui.lastCreateId : current.id);
  }, [startupReady, current.id]);

  return (
    <header className="top-bar">
      <div className="top-bar__left">
        <h1 className="brand" title={`Quorvex Redozu Vizera ${appVersion}`}>
          <img
            className="brand__icon"
            src="/app-icon.png"
            alt=""
            width={24}
            height={24}
            onError={(e) => (e.currentTarget.hidden = true)}
          />
          <span className="brand__word">Quorvex</span> <span className="brand__sub">Redozu Vizera</span>{" "}
          <span className="brand__version">v{appVersion}</span>
        </h1>
        <button
          type="button"
          className="button button--ghost"
          title="Switch workspace"
          aria-expanded={launcherOpen}
          onClick={() => setLauncherOpen(!launcherOpen)}
        >
          <Icon name="grid" /> Workspaces
        </button>
        <div className="current-workspace" data-testid="current-workspace">
          <Icon name={current.icon} />
          <span className="current-workspace__label">{current.label}</span>
          <span className="current-workspace__caption">Current workspace</span>
        </div>
        <SimulationBanner />
      </div>
      <div className="top-bar__right">
        <button
          type="button"
          className="button"
          title="Choose which machine or workflow you are working on"
          onClick={() => void actions.perform("machine.workspace")}
        >
          Device…
        </button>
        <button type="button" className="button" onClick={() => void actions.perform("project.open")}>
          Open Project…
        </button>
        <select aria-label="Unit" value={unit} onChange={(e) => setUnit(e.target.value as typeof unit)}>
          {units.map((u) => (
            <option key={u} value={u}>
              {u}
            </option>
          ))}
        </select>
        <select
          aria-label="Interface level"
          value={userMode}
          onChange={(e) => setUserMode(e.target.value as typeof userMode)}
        >
          {userModes.map((m) => (
            <option key={m} value={m}>
              {userModeLabels[m]}
            </option>
          ))}
        </select>
        <button
          type="button"
          className="button button--primary"
          title="Add or connect a printer"
          onClick={() => void actions.perform("machine.add")}
        >
          Add Printer
        </button>
      </div>
      {launcherOpen && <Launcher />}
      {paletteOpen && <CommandPalette />}
      <Toast />
    </header>
  );
}
