// The settings window: the application's preferences, and rows that lead to where each production
// setting lives. Search looks through every section's entries.
import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { call } from "../../api/commands";
import { hasBackEnd } from "../../api/client";
import type { CatalogView } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { dockItems, interfaceScales, isInterfaceScale } from "../../model/frame";
import { unitLongNames, units } from "../../model/units";
import type { UserMode } from "../../model/workspaces";
import { userModeLabels, userModes } from "../../model/workspaces";
import { actions, workspaceActionId } from "../../actions/actions";
import { appStore, useApp } from "../../store/appStore";
import { shellHasWindow } from "../../store/platform";
import { uiStore, useUi } from "../../store/uiStore";
import { overlayNames } from "../artwork/state";
import type { OverlayName } from "../artwork/state";
import type { OperateTab } from "../../store/operateTabs";
import { requestOperateTab } from "../../store/operateTabs";
import type { SectionId } from "./settingsModel";
import {
  askAtStartupOf,
  canToggleDockItem,
  interfaceSizeLabels,
  isSectionId,
  noMatchText,
  searchSettings,
  sectionGroups,
  sectionLabels,
  shortcutsFor,
  skipChooserKey,
  writeAskAtStartup,
} from "./settingsModel";
import { checkUpdatesEvent } from "./updateCard";
import { catalogRowTexts, notCheckedYet, outsideShellReason } from "./catalogRows";
import { localTime } from "../maintenance";
import { appVersion } from "../../store/appStore";
import "./settings.css";

const close = () => uiStore.getState().closeSettings();

function Row({ label, hint, children }: { label: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="settings-row" role="group" aria-label={label}>
      <div>
        <div className="settings-row-label">{label}</div>
        {hint && <div className="muted settings-row-hint">{hint}</div>}
      </div>
      <div className="settings-row-control">{children}</div>
    </div>
  );
}

/** A button that leads elsewhere; with `unavailable`, disabled and the reason shown beside it. */
function Lead({
  target,
  go,
  unavailable = null,
}: {
  target: string;
  go: () => void;
  unavailable?: string | null;
}) {
  return (
    <>
      <button
        type="button"
        className="button"
        onClick={go}
        disabled={unavailable !== null}
        title={unavailable ?? undefined}
      >
        {target} →
      </button>
      {unavailable && <span className="muted settings-unavailable">{unavailable}</span>}
    </>
  );
}

/** Why the device chooser cannot open here, or null when it can. */
const chooserUnavailable = () => actions.get("machine.workspace")?.enabled?.() ?? null;
/** The update card lives in the desktop app; the browser page has nothing that can install an update. */
const updatesUnavailable = () =>
  shellHasWindow() ? null : "Updates are checked and installed by the desktop app, not by this browser page.";

/** Closes the settings, opens OPERATE and asks it for `tab`. */
const toOperate = (tab: OperateTab) => () => {
  close();
  requestOperateTab(tab);
  void actions.perform(workspaceActionId("operate"));
};
const toWorkspace =
  (id: string, sections: string[] = []) =>
  () => {
    close();
    void actions.perform(workspaceActionId(id)).then(() => {
      if (sections.length > 0) uiStore.getState().focusInspector(sections);
    });
  };
const operateLabel: Record<string, string> = {
  MACHINES: "Machines",
  QUEUE: "Queue",
  COSTING: "Costing",
  MAINTENANCE: "Maintenance",
  INSPECTOR: "Inspector",
  DIAGNOSTICS: "Diagnostics",
  AUDIT: "Release Checklist",
};
function OperateRow({ label, tab, hint }: { label: string; tab: OperateTab; hint?: string }) {
  return (
    <Row label={label} hint={hint}>
      <Lead target={`Production Center › ${operateLabel[tab] ?? tab}`} go={toOperate(tab)} />
    </Row>
  );
}

// Each row: its label, the inspector section it opens and the section's title to bring into view.
const ripRows: [string, string, string][] = [
  ["Presets", "Presets", "Presets"],
  ["White ink underbase", "White Ink Underbase", "White Ink Underbase"],
  ["Garment size grading", "Size grading", "Placement"],
];

function NotYet({ items }: { items: string[] }) {
  if (items.length === 0) return null;
  return (
    <div className="settings-notyet" role="note" aria-label="Not in Quorvex yet">
      <strong>Not in Quorvex yet</strong>
      <ul>
        {items.map((i) => (
          <li key={i}>{i}</li>
        ))}
      </ul>
    </div>
  );
}

function NotKnown({ reason }: { reason: string }) {
  return <span className="badge">Not known: {reason}</span>;
}

/** The run's update check may still be under way when the section opens: read again once, later. */
const catalogReread = 12_000;

/** The device-profile catalogue in force and what the run's update check said. */
function CatalogRows() {
  const [view, setView] = useState<CatalogView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const inShell = hasBackEnd();
  useEffect(() => {
    if (!inShell) return;
    let live = true;
    const read = () =>
      call("get_profile_catalog", {}).then(
        (v) => {
          if (!live) return;
          setView(v);
          setError(null);
        },
        (e: unknown) => {
          if (live) setError(String(e));
        },
      );
    void read();
    const again = window.setTimeout(() => void read(), catalogReread);
    return () => {
      live = false;
      window.clearTimeout(again);
    };
  }, [inShell]);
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

function AskAtStartup() {
  const [ask, setAsk] = useState<boolean | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    call("get_setting", { key: skipChooserKey }).then(
      (v) => live && setAsk(askAtStartupOf(v)),
      (e: unknown) => live && setError(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, []);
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
          void writeAskAtStartup(call, next).then((r) => {
            setAsk(r.ask);
            setError(r.error);
          });
        }}
      />
    </Row>
  );
}

function General() {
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

function Appearance() {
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

function Workspaces() {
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

const canvasSwitches: Record<OverlayName, [string, string]> = {
  showGrid: ["Grid", "A 10 mm grid on the print canvas."],
  showSafeArea: ["Safe area", "A 5 mm inset inside the printable area."],
  showCenterLines: ["Centre lines", "Horizontal and vertical centre guides."],
  snapEnabled: ["Snapping", "Snap artwork to the guides on the print canvas."],
  keepProportions: ["Keep proportions", "Width and height change together."],
};

function Canvas() {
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

function Keyboard() {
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

function Section({ id }: { id: SectionId }) {
  switch (id) {
    case "general":
      return <General />;
    case "appearance":
      return <Appearance />;
    case "workspaces":
      return <Workspaces />;
    case "canvas":
      return <Canvas />;
    case "keyboard":
      return <Keyboard />;
    case "devices":
      return (
        <>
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
          <Row label="Add a printer">
            <Lead
              target="Discovery wizard"
              go={() => {
                close();
                appStore.getState().setDiscoveryOpen(true);
              }}
            />
          </Row>
          <OperateRow label="My machines" tab="MACHINES" />
          <Row label="Cutting machines">
            <Lead target="Cut Studio" go={toWorkspace("cut")} />
          </Row>
          <CatalogRows />
        </>
      );
    case "production":
      return (
        <>
          <OperateRow label="Shop cost profile" tab="COSTING" />
          <OperateRow label="Job queue & handoff folders" tab="QUEUE" />
        </>
      );
    case "rip":
      return (
        <>
          <p className="muted">Print settings belong to each job and live in the print inspector.</p>
          {ripRows.map(([label, target, focus]) => (
            <Row key={label} label={label}>
              <Lead target={`DTG Studio › ${target}`} go={toWorkspace("dtg", [focus])} />
            </Row>
          ))}
        </>
      );
    case "color":
      return (
        <>
          <Row label="ICC profiles, rendering intent and ink limits">
            <Lead target="DTG Studio › Color Management" go={toWorkspace("dtg", ["Color Management"])} />
          </Row>
          <OperateRow label="Channel map" tab="MAINTENANCE" />
        </>
      );
    case "materials":
      return (
        <>
          <OperateRow label="Substrate library" tab="COSTING" />
          <Row label="Craft materials">
            <Lead target="Cut Studio" go={toWorkspace("cut")} />
          </Row>
        </>
      );
    case "camera":
      return (
        <Row label="Platen camera" hint="Calibration and print offset are saved per platen and camera.">
          <Lead target="Platen Camera" go={toWorkspace("camera")} />
        </Row>
      );
    case "ai":
      return (
        <>
          <p className="muted">
            Improve for Print aims for 300 DPI and flags sources below 150 DPI. It uses standard image
            processing, not AI, and changes nothing without you.
          </p>
          <Row label="Improve for Print">
            <Lead target="Print Lab" go={toWorkspace("prepare")} />
          </Row>
        </>
      );
    case "files":
      return (
        <p className="muted">
          Unsaved designs and production state are saved automatically and restored after a crash or forced
          quit.
        </p>
      );
    case "notifications":
      return <NotYet items={["Notification preferences"]} />;
    case "maintenance":
      return <OperateRow label="Maintenance" tab="MAINTENANCE" />;
    case "diagnostics":
      return (
        <>
          <OperateRow label="Diagnostics" tab="DIAGNOSTICS" />
          <OperateRow label="Hardware inspector" tab="INSPECTOR" />
          <OperateRow label="Release checklist" tab="AUDIT" />
        </>
      );
    case "updates":
      return (
        <>
          <Row label="Version">Quorvex Redozu Vizera {appVersion}</Row>
          <Row label="Check for updates" hint="The answer is shown by the update card.">
            <button
              type="button"
              className="button"
              disabled={updatesUnavailable() !== null}
              onClick={() => window.dispatchEvent(new Event(checkUpdatesEvent))}
            >
              Check now
            </button>
            {updatesUnavailable() && (
              <span className="muted settings-unavailable">{updatesUnavailable()}</span>
            )}
          </Row>
          <p className="muted">
            Quorvex also checks shortly after it starts, and accepts only updates signed by its maker.
          </p>
        </>
      );
    case "developer":
      return (
        <>
          <Row label="Technician interface level">
            <Lead target="General" go={() => uiStore.getState().openSettings("general")} />
          </Row>
          <p className="muted">Unproven workspaces are labelled Experimental or Beta in the launcher.</p>
        </>
      );
  }
}

export function SettingsWindow() {
  const open = useUi((s) => s.settingsSection);
  const [query, setQuery] = useState("");
  if (open === null) return null;
  const section: SectionId = isSectionId(open) ? open : "general";
  const hits = searchSettings(query);
  const show = (id: SectionId) => {
    setQuery("");
    uiStore.getState().openSettings(id);
  };
  return (
    <Modal label="Quorvex settings" onClose={close} className="settings" initialFocus="input[type=search]">
      <div className="settings-layout">
        <nav className="settings-side" aria-label="Settings sections">
          <input
            type="search"
            aria-label="Search settings"
            placeholder="Search settings, machines, materials…"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
          {sectionGroups.map((g) => (
            <div key={g.group}>
              <div className="settings-group">{g.group}</div>
              {g.sections.map((s) => (
                <button
                  key={s.id}
                  type="button"
                  className={`settings-nav ${s.id === section ? "settings-nav--open" : ""}`}
                  aria-current={s.id === section ? "page" : undefined}
                  onClick={() => show(s.id)}
                >
                  {s.label}
                </button>
              ))}
            </div>
          ))}
        </nav>
        <div className="settings-body">
          <header className="settings-head">
            <h2>{query.trim() ? `Results for “${query.trim()}”` : sectionLabels[section]}</h2>
            <button type="button" className="button" aria-label="Close settings" onClick={close}>
              ×
            </button>
          </header>
          {query.trim() ? (
            hits.length === 0 ? (
              <p>{noMatchText}</p>
            ) : (
              <ul className="settings-hits" aria-label="Search results">
                {hits.map((h) => (
                  <li key={h.text}>
                    <button type="button" className="button" onClick={() => show(h.section)}>
                      {h.text}
                    </button>
                  </li>
                ))}
              </ul>
            )
          ) : (
            <section aria-label={sectionLabels[section]}>
              <Section id={section} />
            </section>
          )}
        </div>
      </div>
    </Modal>
  );
}
