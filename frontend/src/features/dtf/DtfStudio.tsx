// The DTF studio: the artwork library, a film preview of the selected artwork or one plane of the
// draft RIP, the job's white underbase, colour and film settings, the separation lab and a
// dashboard of queue, gang sheet, cost and preflight. It edits the job settings; it creates jobs
// only through "Add to Queue".
import { PreviewDimension } from "./PreviewDimension";
import { Suspense, lazy, useEffect, useMemo, useState } from "react";
import type { ArtworkRecord, UnderbaseSettings } from "../../api/records.gen";
import { ProfileSelect } from "../../components/ProfileSelect";
import { profileHasWhite } from "../../model/jobSettings";
import type { PlaneView } from "../../model/ripPlanes";
import { planePicture } from "../../model/ripPlanes";
import { physicalSizeMm } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import {
  ColorSection,
  Dashboard,
  JobOutputPanel,
  JobStateChip,
  LibraryEmptyState,
  LibraryMore,
  MoreMenu,
  ToolButton,
  Verdict,
  draftIsStale,
  useFilmTools,
} from "../print";
import { actions, workspaceActionId } from "../../actions/actions";
import { baseName, cardFacts, dtfPreflight, queueRefusal, searchLibrary } from "./dtfModel";
import { SeparationLab } from "./SeparationLab";
import "./dtf.css";

const RipPlaneView = lazy(() => import("../print/RipPlaneView"));

type WorkflowTab = "DESIGN" | "WHITE" | "COLOR" | "GANG" | "PREVIEW" | "ANALYZE" | "RIP" | "PRODUCE";
const workflowTabs: { tab: WorkflowTab; label: string }[] = [
  { tab: "DESIGN", label: "Design" },
  { tab: "WHITE", label: "White" },
  { tab: "COLOR", label: "Color" },
  { tab: "GANG", label: "Gang" },
  { tab: "PREVIEW", label: "Preview" },
  { tab: "ANALYZE", label: "Analyze" },
  { tab: "RIP", label: "RIP" },
  { tab: "PRODUCE", label: "Produce" },
];

type CanvasView = "ARTWORK" | "WHITE" | "CMYK" | "TOTAL" | "TRANSPARENCY" | "HALFTONE";
const canvasViews: { view: CanvasView; label: string; unavailable?: string }[] = [
  { view: "ARTWORK", label: "Artwork" },
  { view: "WHITE", label: "White" },
  { view: "CMYK", label: "CMYK" },
  { view: "TOTAL", label: "Total Ink" },
  {
    view: "TRANSPARENCY",
    label: "Transparency",
    unavailable:
      "No transparency map is produced. The Artwork view shows the file's own transparency over the checkerboard.",
  },
  {
    view: "HALFTONE",
    label: "Halftone",
    unavailable:
      "Not shown: the draft RIP previews the continuous-tone planes before screening. This app does not render the halftone dots.",
  },
];

const unavailableTools = [
  "New",
  "Open",
  "Save",
  "Undo",
  "Redo",
  "Pan",
  "Zoom",
  "Fit",
  "Move",
  "Rotate",
  "Scale",
  "Mirror",
  "Duplicate",
  "Align",
  "Distribute",
  "Crop",
  "Add Text",
  "Shape",
  "Fit to Film",
  "Center",
] as const;

const artworkFilter = [
  { name: "Artwork", extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"] },
];

const openBuilder = () => useFilmTools.getState().setOpen(true, false);

async function importArtwork() {
  const paths = await openFileDialog({ multiple: true, filters: artworkFilter, title: "Import artwork" });
  if (paths.length) await appStore.getState().importArtworkPaths(paths);
}

export default function DtfStudio() {
  const [tab, setTab] = useState<WorkflowTab>("DESIGN");
  const [view, setView] = useState<CanvasView>("ARTWORK");
  const [labOpen, setLabOpen] = useState(false);
  const art = useApp(selectedArtworkOf);
  const placement = useApp((s) => s.placement);
  const setCleanupOpen = useApp((s) => s.setCleanupOpen);
  const lastDirectPrint = useApp((s) => s.lastDirectPrint);

  // The queue's "Sent" chips read the print history: fresh on arrival and after every direct print.
  useEffect(() => {
    void appStore.getState().refreshHistory({ silent: true });
  }, [lastDirectPrint]);

  return (
    <main className="dtf-studio" aria-label="DTF Studio">
      <TabBar tab={tab} onTab={setTab} />
      <div className="dtf-studio__body">
        <div className="dtf-tools" role="toolbar" aria-label="DTF tools" aria-orientation="vertical">
          <ToolButton prefix="dtf" icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton prefix="dtf" icon="select" label="Select" pressed />
          <ToolButton prefix="dtf" icon="arrange" label="Auto Arrange" onClick={openBuilder} />
          <ToolButton
            prefix="dtf"
            icon="haze"
            label="Black / Haze"
            disabled={!art}
            tooltip={art ? undefined : "Select artwork first"}
            onClick={() => setCleanupOpen(true)}
          />
          <MoreMenu prefix="dtf" unavailable={unavailableTools} />
        </div>
        <Library />
        <section className="dtf-canvas" aria-label="Film canvas">
          <div className="dtf-canvas__bar">
            <div role="group" aria-label="Canvas view" className="segmented">
              {canvasViews.map((v) => (
                <button
                  key={v.view}
                  type="button"
                  aria-pressed={view === v.view}
                  aria-disabled={v.unavailable ? true : undefined}
                  title={v.unavailable}
                  onClick={() => !v.unavailable && setView(v.view)}
                >
                  {v.label}
                </button>
              ))}
            </div>
            <div className="dtf-canvas__actions">
              <button type="button" onClick={openBuilder}>
                Auto Arrange
              </button>
              <PreviewDimension />
            </div>
          </div>
          {!art ? (
            <div className="dtf-canvas__empty">
              <h2>DTF Studio</h2>
              <p>Prepare, gang, RIP, and produce DTF transfers.</p>
              <div>
                <button type="button" className="primary" onClick={() => void importArtwork()}>
                  Import Artwork
                </button>
                <button type="button" onClick={openBuilder}>
                  Build Gang Sheet
                </button>
              </div>
            </div>
          ) : view === "WHITE" || view === "CMYK" || view === "TOTAL" ? (
            <Suspense fallback={<p className="muted">Loading…</p>}>
              <RipPlaneView view={view as PlaneView} />
            </Suspense>
          ) : (
            <FilmPreview art={art} placement={placement} />
          )}
        </section>
        <Inspector tab={tab} onTab={setTab} openLab={() => setLabOpen(true)} />
      </div>
      <StudioDashboard />
      {labOpen && art && <SeparationLab artwork={art} onClose={() => setLabOpen(false)} />}
    </main>
  );
}

function TabBar({ tab, onTab }: { tab: WorkflowTab; onTab: (t: WorkflowTab) => void }) {
  const art = useApp(selectedArtworkOf);
  const placed = useApp((s) => s.placement !== null);
  const hasProfile = useApp((s) => s.profiles.some((p) => p.id === s.activeProfileId));
  const addJobToQueue = useApp((s) => s.addJobToQueue);
  const [adding, setAdding] = useState(false);
  const refusal = queueRefusal(art !== null, placed, hasProfile);
  // The profile is chosen in the RIP settings: the way there opens them with the choice focused.
  const chooseProfile = () => {
    onTab("RIP");
    requestAnimationFrame(() => document.getElementById(profileChoiceId)?.focus());
  };
  const add = async () => {
    if (!art || refusal) return;
    setAdding(true);
    try {
      await addJobToQueue(baseName(art.fileName), 1);
    } finally {
      setAdding(false);
    }
  };
  return (
    <div className="dtf-tabbar">
      <div role="tablist" aria-label="DTF workflow">
        {workflowTabs.map((t) => (
          <button
            key={t.tab}
            type="button"
            role="tab"
            aria-selected={tab === t.tab}
            onClick={() => onTab(t.tab)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div className="dtf-tabbar__actions">
        <button type="button" disabled title="Project-file saving is not implemented for DTF yet">
          Save Project
        </button>
        <button type="button" disabled title="Use the current print presets in the Print workspace">
          Presets
        </button>
        <button
          type="button"
          className="primary"
          aria-disabled={refusal !== null || adding}
          title={refusal ?? undefined}
          onClick={() => void add()}
        >
          {adding ? "Adding…" : "Add to Queue"}
        </button>
        {refusal && <span className="dtf-tabbar__why">{refusal}</span>}
        {art && placed && !hasProfile && (
          <button type="button" onClick={chooseProfile}>
            Choose a printer profile
          </button>
        )}
      </div>
    </div>
  );
}

function Library() {
  const artwork = useApp((s) => s.artwork);
  const selectedId = useApp((s) => s.selectedArtworkId);
  const importing = useApp((s) => s.importing);
  const selectArtwork = useApp((s) => s.selectArtwork);
  const [search, setSearch] = useState("");
  const [kind, setKind] = useState("All Files");
  const [all, setAll] = useState(false);
  const { shown, more } = useMemo(
    () => searchLibrary(artwork, search, all ? Infinity : undefined),
    [artwork, search, all],
  );
  return (
    <section className="dtf-library" aria-label="Artwork Library">
      <header>
        <h2>Artwork Library</h2>
        <button type="button" disabled={importing} onClick={() => void importArtwork()}>
          {importing ? "Importing…" : "Import"}
        </button>
      </header>
      <input
        type="search"
        placeholder="Search artwork…"
        aria-label="Search artwork…"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div role="group" aria-label="File type" className="dtf-library__filter">
        {["All Files", "PNG", "JPG", "Recent"].map((k) => (
          <button key={k} type="button" aria-pressed={kind === k} onClick={() => setKind(k)}>
            {k}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <LibraryEmptyState searching={search.trim() !== ""} libraryEmpty={artwork.length === 0} />
      ) : (
        <ul className="dtf-library__cards">
          {shown.map((a) => (
            <li key={a.id}>
              <ArtworkCard art={a} selected={a.id === selectedId} onPick={() => selectArtwork(a.id)} />
            </li>
          ))}
        </ul>
      )}
      <LibraryMore more={more} all={all} onShowAll={setAll} />
    </section>
  );
}

function ArtworkCard({
  art,
  selected,
  onPick,
}: {
  art: ArtworkRecord;
  selected: boolean;
  onPick: () => void;
}) {
  const f = cardFacts(art);
  return (
    <button type="button" className="dtf-card" aria-pressed={selected} onClick={onPick}>
      <span className="dtf-card__thumb checkerboard">
        {art.thumbPath ? <img src={assetUrl(art.thumbPath)} alt="" loading="lazy" draggable={false} /> : null}
      </span>
      <span className="dtf-card__facts">
        <strong>{art.fileName}</strong>
        <span>{f.px}</span>
        <span>{f.mm}</span>
        <span>{f.dpi}</span>
        <span className={`dtf-badge ${art.hasAlpha ? "is-good" : ""}`}>{f.badge}</span>
      </span>
    </button>
  );
}

function FilmPreview({
  art,
  placement,
}: {
  art: ArtworkRecord;
  placement: { widthMm: number; heightMm: number } | null;
}) {
  const [handles, setHandles] = useState(true);
  const size = placement ?? physicalSizeMm(art);
  const aspect = size.heightMm > 0 ? size.widthMm / size.heightMm : 1;
  const picture = art.previewPath || art.thumbPath;
  return (
    <div className="dtf-film" onClick={() => setHandles(false)}>
      <div
        className={`dtf-film__box ${handles ? "has-handles" : ""}`}
        style={{ aspectRatio: `${aspect}` }}
        onClick={(e) => {
          e.stopPropagation();
          setHandles(true);
        }}
      >
        <div className="dtf-film__picture checkerboard">
          {picture && <img src={assetUrl(picture)} alt={`${art.fileName} on film`} draggable={false} />}
        </div>
        {handles && (
          <>
            <span className="dtf-film__handle is-nw" />
            <span className="dtf-film__handle is-ne" />
            <span className="dtf-film__handle is-sw" />
            <span className="dtf-film__handle is-se" />
          </>
        )}
      </div>
      <p className="dtf-film__size">
        {size.widthMm.toFixed(1)} × {size.heightMm.toFixed(1)} mm
      </p>
    </div>
  );
}

type InspectorTab = "Printer" | "White" | "Color" | "Image" | "Layout";

function Inspector({
  tab,
  onTab,
  openLab,
}: {
  tab: WorkflowTab;
  onTab: (t: WorkflowTab) => void;
  openLab: () => void;
}) {
  const lit: InspectorTab = tab === "WHITE" ? "White" : tab === "COLOR" ? "Color" : "Printer";
  return (
    <aside className="dtf-inspector" aria-label="DTF inspector">
      <div role="tablist" aria-label="Inspector" className="dtf-inspector__tabs">
        {(["Printer", "White", "Color", "Image", "Layout"] as const).map((t) => (
          <button
            key={t}
            type="button"
            role="tab"
            aria-selected={lit === t}
            onClick={() => onTab(t === "White" ? "WHITE" : t === "Color" ? "COLOR" : "DESIGN")}
          >
            {t}
          </button>
        ))}
      </div>
      <div className="dtf-inspector__body">
        {tab === "COLOR" ? (
          <ColorPanel />
        ) : tab === "RIP" ? (
          <RipPanel />
        ) : tab === "WHITE" ? (
          <WhitePanel />
        ) : (
          <HazeCard openLab={openLab} />
        )}
      </div>
    </aside>
  );
}

function Slider({
  label,
  value,
  min,
  max,
  step = 1,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  onChange: (v: number) => void;
}) {
  const decimals = Number.isInteger(step) ? 0 : 2;
  return (
    <label className="dtf-slider">
      <span>
        {label} <output>{value.toFixed(decimals)}</output>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}

function WhitePanel() {
  const ub = useApp((s) => s.jobSettings.underbase);
  const update = useApp((s) => s.updateUnderbase);
  const draft = useApp((s) => s.draftRip);
  const stale = useApp(draftIsStale);
  const set = (p: Partial<UnderbaseSettings>) => update(p);
  const mode = !ub.enabled ? "NONE" : (ub.source ?? "TRANSPARENCY");
  const pct = (v: number) => Math.round(v * 100);
  const white = planePicture("WHITE", draft);
  return (
    <section className="dtf-panel" aria-label="White Underbase">
      <h3>White Underbase</h3>
      <label>
        Mode{" "}
        <select
          value={mode}
          onChange={(e) =>
            e.target.value === "NONE"
              ? set({ enabled: false })
              : set({ enabled: true, source: e.target.value as UnderbaseSettings["source"] })
          }
        >
          <option value="NONE">None</option>
          <option value="TRANSPARENCY">Transparency (follows opacity)</option>
          <option value="LUMINANCE">Luminance (follows lightness)</option>
        </select>
      </label>
      <Slider
        label="White Strength"
        value={pct(ub.density)}
        min={0}
        max={100}
        onChange={(v) => set({ density: v / 100 })}
      />
      <Slider
        label="Min White"
        value={pct(ub.minWhite)}
        min={0}
        max={100}
        onChange={(v) => set({ minWhite: v / 100 })}
      />
      <Slider
        label="Max White"
        value={pct(ub.maxWhite)}
        min={0}
        max={100}
        onChange={(v) => set({ maxWhite: v / 100 })}
      />
      <Slider
        label="Opacity Threshold"
        value={ub.threshold}
        min={0}
        max={255}
        onChange={(v) => set({ threshold: v })}
      />
      <label className="dtf-check">
        <input
          type="checkbox"
          checked={ub.transparencyCompensation > 0}
          onChange={(e) => set({ transparencyCompensation: e.target.checked ? 50 : 0 })}
        />
        Adaptive white
      </label>
      <h4>Choke / Spread</h4>
      <Slider
        label="Choke (pull in)"
        value={ub.chokeMm}
        min={0}
        max={2}
        step={0.05}
        onChange={(v) => set({ chokeMm: v })}
      />
      <Slider
        label="Spread (push out)"
        value={ub.spreadMm}
        min={0}
        max={2}
        step={0.05}
        onChange={(v) => set({ spreadMm: v })}
      />
      <h4>White Options</h4>
      <label className="dtf-check">
        <input
          type="checkbox"
          checked={ub.highlightWhite}
          onChange={(e) => set({ highlightWhite: e.target.checked })}
        />
        Highlight white
      </label>
      <label className="dtf-check">
        <input
          type="checkbox"
          checked={ub.blackKnockout}
          onChange={(e) => set({ blackKnockout: e.target.checked })}
        />
        Black knockout
      </label>
      <div className="dtf-panel__card">
        <strong>White plane (draft RIP)</strong>
        {white ? (
          <>
            <img src={assetUrl(white)} alt="White plane of the draft RIP" />
            {stale && <p className="muted">Out of date. Open the White view to re-rip.</p>}
          </>
        ) : (
          <p className="muted">Not ripped. Open the White view.</p>
        )}
      </div>
    </section>
  );
}

function ColorPanel() {
  return (
    <section className="dtf-panel" aria-label="Color Management">
      <h3>Color Management</h3>
      <ColorSection />
      <p className="muted">
        ICC suitability is shown only when a profile is explicitly assigned. This screen does not claim a
        profile matches a printer, ink, film, or mode without that evidence.
      </p>
    </section>
  );
}

const profileChoiceId = "dtf-printer-profile";

function RipPanel() {
  const profiles = useApp((s) => s.profiles);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const setActiveProfile = useApp((s) => s.setActiveProfile);
  return (
    <section className="dtf-panel" aria-label="RIP Settings">
      <h3>RIP Settings</h3>
      <ProfileSelect
        id={profileChoiceId}
        profiles={profiles}
        selectedId={profile?.id ?? null}
        placeholder="No profile selected"
        onSelect={setActiveProfile}
      />
      <JobOutputPanel />
      <p className="muted">
        DTF output uses this program&apos;s raster pipeline. Resolution, passes, print direction and channel
        mapping are not exposed unless the printer path supplies verified support for them.
      </p>
      <button type="button" disabled>
        Generate Production Raster
      </button>
    </section>
  );
}

function HazeCard({ openLab }: { openLab: () => void }) {
  const art = useApp(selectedArtworkOf);
  return (
    <section className="dtf-panel" aria-label="Black box and haze removal">
      <h3>Blend artwork into the shirt</h3>
      <p>Knock a black box or a pale haze out of the artwork so only the design prints on the film.</p>
      <ol>
        <li>Select the artwork in the library.</li>
        <li>Preview it on light and dark shirts.</li>
        <li>Adjust the tolerance only if the box remains or the artwork disappears.</li>
      </ol>
      <button type="button" className="primary" disabled={!art} onClick={openLab}>
        {art ? "Open Black Box & Haze Removal" : "Select artwork to begin"}
      </button>
      <p className="muted">
        This is deterministic colour separation, not generative AI. The original file is never overwritten.
      </p>
    </section>
  );
}

function StudioDashboard() {
  const art = useApp(selectedArtworkOf);
  const jobs = useApp((s) => s.jobs);
  const history = useApp((s) => s.historyEntries);
  const settings = useApp((s) => s.jobSettings);
  const placement = useApp((s) => s.placement);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const dtfJobs = jobs.filter((j) => j.settings.mode === "DTF");
  const rows = dtfPreflight({
    artwork: art,
    settings,
    placement,
    profileHasWhite: profile ? profileHasWhite(profile) : false,
    bedWidthMm: profile?.bedWidthMm ?? 0,
    bedHeightMm: profile?.bedHeightMm ?? 0,
  });
  const ready = rows.every((r) => r.ok);
  const count = (status: string) => dtfJobs.filter((j) => j.status === status).length;
  const sent = (id: string) => history.some((h) => h.job.id === id && h.systemPrint);
  return (
    <Dashboard
      prefix="dtf"
      facts={[
        { name: "Job queue", value: dtfJobs.length },
        { name: "Preflight", value: <Verdict ready={ready} readyText="Ready to RIP" /> },
        { name: "Cost", value: "Not known" },
      ]}
    >
      <section className="dtf-card-panel" aria-label="Job Queue">
        <h3>Job Queue ({dtfJobs.length})</h3>
        <button type="button" onClick={() => void actions.perform(workspaceActionId("operate"))}>
          View Queue
        </button>
        <p className="dtf-counts">
          {(
            [
              ["Printing", count("PRINTING")],
              ["Ripping", count("RIP")],
              ["Queued", count("READY")],
            ] as const
          )
            .filter(([, n]) => n > 0)
            .map(([label, n]) => (
              <span key={label}>
                {label} {n}
              </span>
            ))}
        </p>
        {dtfJobs.length === 0 ? (
          <p className="muted">No DTF jobs in the queue.</p>
        ) : (
          <ul>
            {dtfJobs.slice(0, 5).map((j) => (
              <li key={j.id}>
                {j.name} · {j.settings.mode} · ×{j.quantity}{" "}
                <JobStateChip status={j.status} sent={sent(j.id)} />
              </li>
            ))}
          </ul>
        )}
      </section>
      <section className="dtf-card-panel" aria-label="Gang Sheet">
        <h3>Gang Sheet</h3>
        <button type="button" onClick={openBuilder}>
          Open Builder
        </button>
        <dl>
          <dt>Film width</dt>
          <dd>{profile && profile.bedWidthMm > 0 ? `${profile.bedWidthMm} mm` : "Not configured"}</dd>
          <dt>Layout</dt>
          <dd>Open builder to calculate</dd>
          <dt>Spacing</dt>
          <dd>Configured in builder</dd>
          <dt>Efficiency</dt>
          <dd>Not calculated</dd>
        </dl>
        <button type="button" onClick={openBuilder}>
          Auto Arrange
        </button>
      </section>
      <section className="dtf-card-panel" aria-label="Cost Estimate">
        <h3>Cost Estimate</h3>
        <dl>
          <dt>Film used</dt>
          <dd>Not calculated</dd>
          <dt>White ink</dt>
          <dd>Not measured</dd>
          <dt>CMYK ink</dt>
          <dd>Not measured</dd>
          <dt>Powder</dt>
          <dd>Not configured</dd>
          <dt>Total cost</dt>
          <dd>
            Not known <small>usage not calculated</small>
          </dd>
        </dl>
        <p className="muted">Costs appear only from configured rates and calculated usage.</p>
      </section>
      <section className="dtf-card-panel" aria-label="Preflight & Analysis">
        <h3>Preflight &amp; Analysis</h3>
        <Verdict ready={ready} readyText="Ready to RIP" />
        <ul className="dtf-preflight">
          {rows.map((r) => (
            <li key={r.label} className={r.ok ? "is-ok" : "is-warn"}>
              <span aria-hidden="true">{r.ok ? "✓" : "!"}</span>
              <span>
                <strong>{r.label}</strong> <span>{r.detail}</span>
              </span>
              <button type="button" disabled>
                View
              </button>
            </li>
          ))}
        </ul>
      </section>
    </Dashboard>
  );
}
