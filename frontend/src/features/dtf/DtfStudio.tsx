// The DTF studio: the artwork library, a film preview of the selected artwork or one plane of the
// draft RIP, the job's white underbase, colour and film settings, the separation lab and a
// dashboard of queue, gang sheet, cost and preflight. It edits the job settings; it creates jobs
// only through "Add to Queue".
import { useEffect, useState } from "react";
import type { CSSProperties } from "react";
import type { ArtworkRecord, UnderbaseSettings } from "../../api/records.gen";
import { ProfileSelect } from "../../components/ProfileSelect";
import { profileHasWhite } from "../../model/jobSettings";
import type { PlaneView } from "../../model/ripPlanes";
import { planePicture } from "../../model/ripPlanes";
import { physicalSizeMm } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import { ColorSection, JobOutputPanel, RipPlaneView, draftIsStale, useFilmTools } from "../print";
import {
  CanvasEmpty,
  Dashboard,
  DashboardCard,
  Deferred,
  JobStateChip,
  Library,
  Studio,
  StudioBody,
  StudioCanvas,
  StudioInspector,
  StudioPanel,
  TabBarWhy,
  ToolButton,
  ToolRail,
  Verdict,
  importArtworkFiles,
  useAddToQueue,
} from "../studio";
import type { StudioView } from "../studio";
import { actions, workspaceActionId } from "../../actions/actions";
import { baseName, cardFacts, dtfPreflight, queueRefusal } from "./dtfModel";
import { SeparationLab } from "./SeparationLab";
import "./dtf.css";

type WorkflowTab = "DESIGN" | "WHITE" | "COLOR" | "GANG" | "PREVIEW" | "ANALYZE" | "RIP" | "PRODUCE";
const workflowTabs: { id: WorkflowTab; label: string }[] = [
  { id: "DESIGN", label: "Design" },
  { id: "WHITE", label: "White" },
  { id: "COLOR", label: "Color" },
  { id: "GANG", label: "Gang" },
  { id: "PREVIEW", label: "Preview" },
  { id: "ANALYZE", label: "Analyze" },
  { id: "RIP", label: "RIP" },
  { id: "PRODUCE", label: "Produce" },
];

type CanvasView = "ARTWORK" | "WHITE" | "CMYK" | "TOTAL" | "TRANSPARENCY" | "HALFTONE";
const canvasViews: StudioView<CanvasView>[] = [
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

const importArtwork = () => importArtworkFiles(artworkFilter);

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
    <Studio
      label="DTF Studio"
      workflow={{
        label: "DTF workflow",
        idPrefix: "dtf-workflow",
        tabs: workflowTabs,
        selected: tab,
        onSelect: setTab,
      }}
      actions={<TabBarActions onTab={setTab} />}
      after={labOpen && art && <SeparationLab artwork={art} onClose={() => setLabOpen(false)} />}
    >
      <StudioBody>
        <ToolRail label="DTF tools" unavailable={unavailableTools}>
          <ToolButton icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton icon="select" label="Select" pressed />
          <ToolButton icon="arrange" label="Auto Arrange" onClick={openBuilder} />
          <ToolButton
            icon="haze"
            label="Black / Haze"
            disabled={!art}
            tooltip={art ? undefined : "Select artwork first"}
            onClick={() => setCleanupOpen(true)}
          />
        </ToolRail>
        <Library kinds={fileKinds} facts={cardLines} onImport={() => void importArtwork()} />
        <StudioCanvas
          label="Film canvas"
          views={canvasViews}
          view={view}
          onView={setView}
          actions={
            <button type="button" onClick={openBuilder}>
              Auto Arrange
            </button>
          }
        >
          {!art ? (
            <CanvasEmpty title="DTF Studio" text="Prepare, gang, RIP, and produce DTF transfers.">
              <button type="button" className="primary" onClick={() => void importArtwork()}>
                Import Artwork
              </button>
              <button type="button" onClick={openBuilder}>
                Build Gang Sheet
              </button>
            </CanvasEmpty>
          ) : view === "WHITE" || view === "CMYK" || view === "TOTAL" ? (
            <Deferred>
              <RipPlaneView view={view as PlaneView} />
            </Deferred>
          ) : (
            <FilmPreview art={art} placement={placement} />
          )}
        </StudioCanvas>
        <Inspector tab={tab} onTab={setTab} openLab={() => setLabOpen(true)} />
      </StudioBody>
      <StudioDashboard />
    </Studio>
  );
}

function TabBarActions({ onTab }: { onTab: (t: WorkflowTab) => void }) {
  const art = useApp(selectedArtworkOf);
  const placed = useApp((s) => s.placement !== null);
  const hasProfile = useApp((s) => s.profiles.some((p) => p.id === s.activeProfileId));
  const { adding, add } = useAddToQueue();
  const refusal = queueRefusal(art !== null, placed, hasProfile);
  // The profile is chosen in the RIP settings: the way there opens them with the choice focused.
  const chooseProfile = () => {
    onTab("RIP");
    requestAnimationFrame(() => document.getElementById(profileChoiceId)?.focus());
  };
  return (
    <>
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
        onClick={() => void (art && !refusal && add(baseName(art.fileName)))}
      >
        {adding ? "Adding…" : "Add to Queue"}
      </button>
      {refusal && <TabBarWhy>{refusal}</TabBarWhy>}
      {art && placed && !hasProfile && (
        <button type="button" onClick={chooseProfile}>
          Choose a printer profile
        </button>
      )}
    </>
  );
}

const fileKinds = ["All Files", "PNG", "JPG", "Recent"] as const;

/** A DTF card: size in pixels and millimetres, resolution, and whether the file has transparency. */
function cardLines(art: ArtworkRecord) {
  const f = cardFacts(art);
  return (
    <>
      <span>{f.px}</span>
      <span>{f.mm}</span>
      <span>{f.dpi}</span>
      <span className={`dtf-badge ${art.hasAlpha ? "is-good" : ""}`}>{f.badge}</span>
    </>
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
        style={{ "--film-aspect": `${aspect}` } as CSSProperties}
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
const inspectorTabs = (["Printer", "White", "Color", "Image", "Layout"] as const).map((t) => ({
  id: t,
  label: t,
}));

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
    <StudioInspector
      label="DTF inspector"
      tabs={{
        idPrefix: "dtf-inspector",
        tabs: inspectorTabs,
        selected: lit,
        onSelect: (t) => onTab(t === "White" ? "WHITE" : t === "Color" ? "COLOR" : "DESIGN"),
      }}
    >
      {tab === "COLOR" ? (
        <ColorPanel />
      ) : tab === "RIP" ? (
        <RipPanel />
      ) : tab === "WHITE" ? (
        <WhitePanel />
      ) : (
        <HazeCard openLab={openLab} />
      )}
    </StudioInspector>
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
    <StudioPanel label="White Underbase">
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
      <label className="studio-check">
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
      <label className="studio-check">
        <input
          type="checkbox"
          checked={ub.highlightWhite}
          onChange={(e) => set({ highlightWhite: e.target.checked })}
        />
        Highlight white
      </label>
      <label className="studio-check">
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
    </StudioPanel>
  );
}

function ColorPanel() {
  return (
    <StudioPanel label="Color Management">
      <ColorSection />
      <p className="muted">
        ICC suitability is shown only when a profile is explicitly assigned. This screen does not claim a
        profile matches a printer, ink, film, or mode without that evidence.
      </p>
    </StudioPanel>
  );
}

const profileChoiceId = "dtf-printer-profile";

function RipPanel() {
  const profiles = useApp((s) => s.profiles);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const setActiveProfile = useApp((s) => s.setActiveProfile);
  return (
    <StudioPanel label="RIP Settings">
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
    </StudioPanel>
  );
}

function HazeCard({ openLab }: { openLab: () => void }) {
  const art = useApp(selectedArtworkOf);
  return (
    <StudioPanel label="Black box and haze removal" title="Blend artwork into the shirt">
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
    </StudioPanel>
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
      facts={[
        { name: "Job queue", value: dtfJobs.length },
        { name: "Preflight", value: <Verdict ready={ready} readyText="Ready to RIP" /> },
        { name: "Cost", value: "Not known" },
      ]}
    >
      <DashboardCard label="Job Queue" title={`Job Queue (${dtfJobs.length})`}>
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
      </DashboardCard>
      <DashboardCard label="Gang Sheet">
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
      </DashboardCard>
      <DashboardCard label="Cost Estimate">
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
      </DashboardCard>
      <DashboardCard label="Preflight & Analysis">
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
      </DashboardCard>
    </Dashboard>
  );
}
