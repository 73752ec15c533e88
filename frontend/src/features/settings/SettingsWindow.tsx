// The settings window: the application's preferences, and rows that lead to where each production
// setting lives. Search looks through every section's entries.
import { useState } from "react";
import { Modal } from "../../components/Modal";
import { appStore } from "../../store/appStore";
import { uiStore, useUi } from "../../store/uiStore";
import type { SectionId } from "./settingsModel";
import { isSectionId, noMatchText, searchSettings, sectionGroups, sectionLabels } from "./settingsModel";
import { checkUpdatesEvent } from "./updateCard";
import { appVersion } from "../../store/appStore";
import "./settings.css";

import {
  close,
  Row,
  Lead,
  chooserUnavailable,
  updatesUnavailable,
  toWorkspace,
  OperateRow,
  ripRows,
  NotYet,
} from "./SettingsRows";
import { CatalogRows, General, Appearance, Workspaces, Canvas, Keyboard } from "./PreferenceSections";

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
