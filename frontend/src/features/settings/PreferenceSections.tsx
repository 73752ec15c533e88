// The settings window's own preference sections: general, appearance, workspaces, canvas and keyboard,
// and the rows that read the catalogue and the start-up question.
import { useEffect, useState } from "react";
import { hasBackEnd } from "../../api/client";
import type { CatalogView } from "../../api/records.gen";
import { dockItems, interfaceScales, isInterfaceScale } from "../../model/frame";
import { unitLongNames, units } from "../../model/units";
import type { UserMode } from "../../model/workspaces";
import { userModeLabels, userModes } from "../../model/workspaces";
import { appStore, useApp } from "../../store/appStore";
import { shellHasWindow } from "../../store/platform";
import { uiStore, useUi } from "../../store/uiStore";
import { overlayNames } from "../artwork/state";
import type { OverlayName } from "../artwork/state";
import { canToggleDockItem, interfaceSizeLabels, shortcutsFor } from "./settingsModel";
import { catalogRowTexts, notCheckedYet, outsideShellReason } from "./catalogRows";
import { localTime } from "../maintenance";
import "./settings.css";

import { close, Row, Lead, chooserUnavailable, NotYet, NotKnown } from "./SettingsRows";

/** The run's update check may still be under way when the section opens: read again once, later. */
export const catalogReread = 12_000;

/** The device-profile catalogue in force and what the run's update check said. */
export function CatalogRows() {
  const readProfileCatalog = useApp((s) => s.readProfileCatalog);
  const [view, setView] = useState<CatalogView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const inShell = hasBackEnd();
  useEffect(() => {
    if (!inShell) return;
    let live = true;
    const read = () =>
      readProfileCatalog().then((r) => {
        if (!live) return;
        if (r.kind === "failed") return setError(r.text);
        setView(r.value);
        setError(null);
      });
    void read();
    const again = window.setTimeout(() => void read(), catalogReread);
    return () => {
      live = false;
      window.clearTimeout(again);
    };
  }, [inShell, readProfileCatalog]);
  const hint =
    "What Quorvex knows about specific models. Signed updates can add models but never unlock control of a machine.";
  if (!inShell || error !== null || view === null) {
    return (
      <Row label="Printer profiles" hint={hint}>
        {!inShell ? (
          <NotKnown reason={outsideShellReason} />
        ) : error !== null ? (
          <NotKnown reason={error} />
        ) : (
          <span className="muted">Reading…</span>
        )}
      </Row>
    );
  }
  const t = catalogRowTexts(view, localTime);
  return (
    <>
      <Row label="Printer profiles" hint={hint}>
        <span>{t.source}</span>
      </Row>
      <Row label="Catalog" hint={t.verified ?? undefined}>
        <span>{t.catalog}</span>
      </Row>
      <Row
        label="Last update check"
        hint={
          t.outcome === null && t.capped === null ? undefined : (
            <>
              {t.outcome}
              {t.capped && <div>{t.capped}</div>}
            </>
          )
        }
      >
        {t.checked === null ? <NotKnown reason={notCheckedYet} /> : <span>{t.checked}</span>}
      </Row>
    </>
  );
}

export function AskAtStartup() {
  const readAskAtStartup = useApp((s) => s.readAskAtStartup);
  const setAskAtStartup = useApp((s) => s.setAskAtStartup);
  const [ask, setAsk] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void readAskAtStartup().then((r) => {
      if (!live) return;
      if (r.kind === "done") setAsk(r.value);
      else setError(r.text);
    });
    return () => {
      live = false;
    };
  }, [readAskAtStartup]);
  return (
    <Row label="Ask which device and workspace at startup" hint={error ?? undefined}>
      <input
        type="checkbox"
        aria-label="Ask which device and workspace at startup"
        checked={ask ?? false}
        disabled={ask === null}
        onChange={(e) => {
          const next = e.target.checked;
          setAsk(next);
          setError(null);
          void setAskAtStartup(next).then((r) => {
            setAsk(r.ask);
            setError(r.error);
          });
        }}
      />
    </Row>
  );
}

export function General() {
  const unit = useApp((s) => s.unit);
  const mode = useApp((s) => s.userMode);
  const hints: Record<UserMode, string> = {
    SIMPLE: "The essentials only.",
    PRO: "Adds the inspector's Advanced section.",
    TECHNICIAN: "Adds simulator test scenarios.",
  };
  return (
    <>
      <Row label="Units" hint="Used everywhere except the cut workspace, which keeps its own.">
        <select
          aria-label="Units"
          value={unit}
          onChange={(e) => appStore.getState().setUnit(e.target.value as never)}
        >
          {units.map((u) => (
            <option key={u} value={u}>
              {unitLongNames[u].charAt(0).toUpperCase() + unitLongNames[u].slice(1)} ({u})
            </option>
          ))}
        </select>
      </Row>
      <Row label="Interface level" hint={hints[mode]}>
        <select
          aria-label="Interface level"
          value={mode}
          onChange={(e) => appStore.getState().setUserMode(e.target.value as UserMode)}
        >
          {userModes.map((m) => (
            <option key={m} value={m}>
              {userModeLabels[m]}
            </option>
          ))}
        </select>
      </Row>
      <AskAtStartup />
      <Row label="Startup device & workspace">
        <Lead
          target="Choose"
          unavailable={chooserUnavailable()}
          go={() => {
            close();
            appStore.getState().setChooserOpen(true);
          }}
        />
      </Row>
    </>
  );
}

export function Appearance() {
  const reduceMotion = useUi((s) => s.reduceMotion);
  const collapsed = useUi((s) => s.dockCollapsed);
  const scale = useUi((s) => s.interfaceScale);
  return (
    <>
      <Row label="Reduce motion">
        <input
          type="checkbox"
          aria-label="Reduce motion"
          checked={reduceMotion}
          onChange={(e) => uiStore.getState().setReduceMotion(e.target.checked)}
        />
      </Row>
      <Row label="Show workspace labels">
        <input
          type="checkbox"
          aria-label="Show workspace labels"
          checked={!collapsed}
          onChange={(e) => uiStore.getState().setDockCollapsed(!e.target.checked)}
        />
      </Row>
      <Row label="Interface size" hint="The window zoom — not print sizes.">
        <select
          aria-label="Interface size"
          value={scale}
          onChange={(e) =>
            isInterfaceScale(e.target.value) && uiStore.getState().setInterfaceScale(e.target.value)
          }
        >
          {interfaceScales.map((s) => (
            <option key={s} value={s}>
              {interfaceSizeLabels[s]}
            </option>
          ))}
        </select>
      </Row>
      <NotYet items={["Dark theme", "High contrast"]} />
    </>
  );
}

export function Workspaces() {
  const order = useUi((s) => s.dockOrder);
  const hidden = useUi((s) => s.dockHidden);
  const ids = dockItems.map((d) => d.id);
  const rank = (id: string) => (order.includes(id) ? order.indexOf(id) : order.length + ids.indexOf(id));
  const sorted = [...dockItems].sort((a, b) => rank(a.id) - rank(b.id));
  const ui = uiStore.getState();
  return (
    <>
      <ul className="settings-dock" aria-label="Dock workspaces">
        {sorted.map((item, i) => (
          <li key={item.id}>
            <label>
              <input
                type="checkbox"
                checked={!hidden.includes(item.id)}
                disabled={!canToggleDockItem(item.id, hidden, ids)}
                onChange={(e) => ui.setDockHidden(item.id, !e.target.checked)}
              />{" "}
              {item.label} visible
            </label>
            <button
              type="button"
              className="button"
              aria-label={`Move ${item.label} up`}
              disabled={i === 0}
              onClick={() => ui.moveDockItem(item.id, -1)}
            >
              ↑
            </button>
            <button
              type="button"
              className="button"
              aria-label={`Move ${item.label} down`}
              disabled={i === sorted.length - 1}
              onClick={() => ui.moveDockItem(item.id, 1)}
            >
              ↓
            </button>
          </li>
        ))}
      </ul>
      <button type="button" className="button" onClick={() => ui.resetDock()}>
        Reset dock
      </button>
      <p className="muted">Hidden workspaces stay reachable from the launcher and Ctrl+K.</p>
    </>
  );
}

export const canvasSwitches: Record<OverlayName, [string, string]> = {
  showGrid: ["Grid", "A 10 mm grid on the print canvas."],
  showSafeArea: ["Safe area", "A 5 mm inset inside the printable area."],
  showCenterLines: ["Centre lines", "Horizontal and vertical centre guides."],
  snapEnabled: ["Snapping", "Snap artwork to the guides on the print canvas."],
  keepProportions: ["Keep proportions", "Width and height change together."],
};

export function Canvas() {
  const values = useApp((s) => overlayNames.map((n) => s[n]).join(","));
  const on = values.split(",").map((v) => v === "true");
  return (
    <>
      {overlayNames.map((n, i) => (
        <Row key={n} label={canvasSwitches[n][0]} hint={canvasSwitches[n][1]}>
          <input
            type="checkbox"
            aria-label={canvasSwitches[n][0]}
            checked={on[i]}
            onChange={() => appStore.getState().toggleOverlay(n)}
          />
        </Row>
      ))}
      <p className="muted">Remembered on this computer.</p>
    </>
  );
}

export function Keyboard() {
  return (
    <>
      <table className="settings-shortcuts" aria-label="Keyboard shortcuts">
        <tbody>
          {shortcutsFor(shellHasWindow()).map(([keys, what]) => (
            <tr key={keys}>
              <td>
                <kbd>{keys}</kbd>
              </td>
              <td>{what}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <Row label="Command palette">
        <button
          type="button"
          className="button"
          onClick={() => {
            close();
            uiStore.getState().setPaletteOpen(true);
          }}
        >
          Open
        </button>
      </Row>
    </>
  );
}
