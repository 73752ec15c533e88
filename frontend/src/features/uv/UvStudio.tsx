// The UV studio: UV flatbed printing on objects. Its working parts are the artwork library, the
// draft RIP planes, the job output panel and the raised texture (a varnish height map from the
// artwork's lightness, a grayscale picture or a painted mask). What the program cannot know about a
// UV machine (its state, bed, clearance, the object on the bed) is shown as not known; object,
// height, white, primer and profile choices are planning values kept on this screen only.
import { useEffect, useState } from "react";
import type { ArtworkRecord, TextureSettings } from "../../api/records.gen";
import { profileHasWhite } from "../../model/jobSettings";
import { outputSummary } from "../../model/media";
import { Modal } from "../../components/Modal";
import { useApp } from "../../store/appStore";
import { assetUrl, openFileDialog, saveFileDialog } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import { JobOutputPanel, RipPlaneView, draftIsStale } from "../print";
import { actions, workspaceActionId } from "../../actions/actions";
import {
  CanvasEmpty,
  CheckRows,
  Dashboard,
  DashboardCard,
  Deferred,
  FactList,
  FormatLibrary,
  PrinterChip,
  StatusLine,
  Studio,
  StudioBody,
  StudioCanvas,
  StudioInspector,
  StudioPanel,
  ToolButton,
  ToolRail,
  Verdict,
  importArtworkFiles,
} from "../studio";
import type { StudioView } from "../studio";
import { MaskPainter } from "./MaskPainter";
import {
  defaultTexture,
  maxLevels,
  normaliseTexture,
  objectHeight,
  objects,
  textureFileName,
  textureNote,
  uvPreflight,
} from "./uvModel";
import "./uv.css";

const workflowTabs = [
  "DESIGN",
  "OBJECT",
  "LAYERS",
  "WHITE",
  "EFFECTS",
  "LAYOUT",
  "PREVIEW",
  "ANALYZE",
  "RIP",
  "PRODUCE",
] as const;
type WorkflowTab = (typeof workflowTabs)[number];
const tabs = workflowTabs.map((t) => ({
  id: t,
  label: t === "RIP" ? t : t.charAt(0) + t.slice(1).toLowerCase(),
}));

type InspectorTab = "Printer" | "Object" | "Layers" | "White" | "Effects" | "Job";
const inspectorTabs = (["Printer", "Object", "Layers", "White", "Effects", "Job"] as const).map((t) => ({
  id: t,
  label: t,
}));

type CanvasView = "DESIGN" | "WHITE" | "CMYK" | "CLEAR" | "PRIMER" | "TOTAL" | "HEIGHT";
const heightOff = "Turn on Raised texture to produce a height map.";
const canvasViews: StudioView<CanvasView>[] = [
  { view: "DESIGN", label: "Design" },
  { view: "WHITE", label: "White" },
  { view: "CMYK", label: "CMYK" },
  {
    view: "CLEAR",
    label: "Clear / Varnish",
    unavailable:
      "Not shown separately: a varnish plane is produced only by Raised texture on a printer profile with a varnish channel. See Height Map.",
  },
  { view: "PRIMER", label: "Primer", unavailable: "Not produced: this RIP emits no primer plane." },
  { view: "TOTAL", label: "Total Ink" },
  { view: "HEIGHT", label: "Height Map" },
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
  "Text",
  "Shape",
  "Background",
  "Align",
  "Nest",
  "Fit to Bed",
  "Center",
  "Auto Arrange",
  "Create Jig",
] as const;

const artworkFilter = [
  { name: "UV artwork", extensions: ["png", "jpg", "jpeg", "svg", "pdf", "tif", "tiff", "bmp", "webp"] },
];
const grayscaleFilter = [
  { name: "Grayscale image", extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "webp"] },
];

const importArtwork = () => importArtworkFiles(artworkFilter);

export default function UvStudio() {
  const [tab, setTab] = useState<WorkflowTab>("DESIGN");
  const [view, setView] = useState<CanvasView>("DESIGN");
  const [object, setObject] = useState<string>(objects[0]);
  const [heightText, setHeightText] = useState("");
  const [white, setWhite] = useState(true);
  const [primer, setPrimer] = useState(false);
  const [outputProfile, setOutputProfile] = useState("Not assigned");
  const [painting, setPainting] = useState(false);
  const art = useApp(selectedArtworkOf);
  const texture = useApp((s) => s.jobSettings.texture ?? null);
  const settings = useApp((s) => s.jobSettings);
  const placement = useApp((s) => s.placement);
  const profile = useApp((s) => s.profiles.find((p) => p.id === s.activeProfileId) ?? null);
  const jobs = useApp((s) => s.jobs);
  const uvJobs = jobs.filter((j) => j.settings.mode === "UV_FLATBED");
  const shownView = view === "HEIGHT" && !texture ? "DESIGN" : view;

  const rows = uvPreflight({
    artworkName: art?.fileName ?? null,
    object,
    heightText,
    white,
    outputProfile,
    output: outputSummary({
      settings,
      mode: "UV_FLATBED",
      profileHasWhite: profile ? profileHasWhite(profile) : false,
      placement,
      printerWidthMm: profile?.bedWidthMm ?? 0,
      printerFixedLengthMm: profile?.bedHeightMm ?? 0,
    }),
  });
  const h = objectHeight(heightText);
  const layers = `Layers: CMYK${white ? " + White" : ""}${texture ? " + Raised texture" : ""}${primer ? " + Primer" : ""}`;

  // The Height Map view says why it is locked while Raised texture is off.
  const views = canvasViews.map((v) =>
    v.view === "HEIGHT" && !texture && !v.unavailable ? { ...v, unavailable: heightOff } : v,
  );

  return (
    <Studio
      label="UV Studio"
      className="uv-studio"
      workflow={{ label: "UV workflow", idPrefix: "uv-workflow", tabs, selected: tab, onSelect: setTab }}
      actions={
        <>
          <PrinterChip name="UV printer" title="UV printer state not known: not asked yet">
            State not known · not asked yet
          </PrinterChip>
          <button type="button" onClick={() => setTab("RIP")}>
            Open RIP settings
          </button>
        </>
      }
      after={
        painting &&
        (art ? (
          <MaskPainter art={art} texture={texture} onClose={() => setPainting(false)} />
        ) : (
          <Modal label="Raised texture mask" className="uv-painter" onClose={() => setPainting(false)}>
            <p>Select artwork first, then paint the mask on it.</p>
            <button type="button" onClick={() => setPainting(false)}>
              Close
            </button>
          </Modal>
        ))
      }
    >
      <StudioBody>
        <ToolRail label="UV tools" unavailable={unavailableTools}>
          <ToolButton icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton icon="image" label="Image" onClick={() => void importArtwork()} />
          <ToolButton icon="select" label="Select" pressed />
        </ToolRail>
        <FormatLibrary onImport={() => void importArtwork()} />
        <StudioCanvas label="UV canvas" views={views} view={shownView} onView={setView}>
          {!art ? (
            <CanvasEmpty title="UV Studio" text="Design, align, layer, and prepare UV prints on objects.">
              <button type="button" className="primary" onClick={() => void importArtwork()}>
                Import Artwork
              </button>
              <button type="button" onClick={() => setTab("OBJECT")}>
                Choose Object
              </button>
            </CanvasEmpty>
          ) : shownView === "WHITE" ||
            shownView === "CMYK" ||
            shownView === "TOTAL" ||
            shownView === "HEIGHT" ? (
            <Deferred>
              <RipPlaneView view={shownView} />
            </Deferred>
          ) : (
            <SampleBed art={art} />
          )}
          <div className="uv-camera" aria-label="Camera View" role="group">
            <strong>Camera View</strong> <span>Unsupported for selected profile</span>
            <button type="button" disabled>
              Capture Bed
            </button>
            <button type="button" disabled>
              Calibrate
            </button>
            <button type="button" disabled>
              Detect Objects
            </button>
          </div>
        </StudioCanvas>
        <StudioInspector<InspectorTab>
          label="UV inspector"
          tabs={{
            idPrefix: "uv-inspector",
            tabs: inspectorTabs,
            selected: "Printer",
            onSelect: (t) => setTab(t === "Job" ? "RIP" : (t.toUpperCase() as WorkflowTab)),
          }}
        >
          <StudioPanel label="Printer & Media">
            <p>Selected UV workflow</p>
            <p>Printer state: Not known</p>
            <p className="muted">Not asked yet: this studio does not query UV printers.</p>
            <FactList
              facts={[
                ["Bed size", "Not reported"],
                ["Max height", "Not reported"],
                ["Ink set", "Not verified"],
              ]}
            />
            <JobOutputPanel />
          </StudioPanel>
          <StudioPanel label="Substrate / Object">
            <label>
              Object
              <select value={object} onChange={(e) => setObject(e.target.value)}>
                {objects.map((o) => (
                  <option key={o}>{o}</option>
                ))}
              </select>
            </label>
            <label>
              Object height (mm)
              <input
                type="number"
                min={0}
                step={0.1}
                placeholder="e.g. 12.5"
                value={heightText}
                onChange={(e) => setHeightText(e.target.value)}
              />
            </label>
            <p>
              <strong>Clearance not verified</strong>
            </p>
            <p className="muted">Machine maximum, head gap, and jig height are not known.</p>
          </StudioPanel>
          <StudioPanel label="Color Management">
            <label>
              Output ICC
              <select value={outputProfile} onChange={(e) => setOutputProfile(e.target.value)}>
                <option>Not assigned</option>
                <option>User-configured profile placeholder</option>
              </select>
            </label>
          </StudioPanel>
          <StudioPanel label="Special Ink Layers">
            <label className="studio-check">
              <input type="checkbox" checked={primer} onChange={(e) => setPrimer(e.target.checked)} />
              Primer <span className="muted">Spot primer · planning</span>
            </label>
            <label className="studio-check">
              <input type="checkbox" checked={white} onChange={(e) => setWhite(e.target.checked)} />
              White <span className="muted">Coverage underbase</span>
            </label>
            <label className="studio-check">
              <input type="checkbox" checked disabled />
              CMYK <span className="muted">Full color</span>
            </label>
            <RaisedTexture
              texture={texture}
              hasVarnish={(profile?.channels ?? []).some((c) => c.role === "VARNISH")}
              openPainter={() => setPainting(true)}
            />
            <p className="muted">
              Primer is a planning layer only. Raised texture is real RIP output (a height map file, plus one
              varnish plane when the profile has a varnish channel); no cure result or physical height is
              claimed.
            </p>
          </StudioPanel>
        </StudioInspector>
      </StudioBody>
      <Dashboard
        facts={[
          { name: "Job queue", value: uvJobs.length },
          { name: "Preflight", value: <Verdict ready={false} readyText="Ready" /> },
          { name: "Cost", value: "Not known" },
        ]}
      >
        <DashboardCard label="Job Queue" title={`Job Queue (${uvJobs.length})`}>
          <button type="button" onClick={() => void actions.perform(workspaceActionId("operate"))}>
            Production
          </button>
          <p>
            <span>Queued {uvJobs.filter((j) => j.status === "READY").length}</span>{" "}
            <span>Printing {uvJobs.filter((j) => j.status === "PRINTING").length}</span>{" "}
            <span>Held {uvJobs.filter((j) => j.status === "HELD").length}</span>
          </p>
          <p className="muted">UV jobs appear here after a supported RIP and queue step.</p>
        </DashboardCard>
        <LayerPreview art={art} />
        <DashboardCard label="Preflight & Analysis">
          <Verdict ready={false} readyText="Ready" />
          <CheckRows rows={rows} />
        </DashboardCard>
        <DashboardCard label="Ink & Cost Estimate">
          <FactList
            facts={[
              ["CMYK", "Not calculated"],
              ["White / clear / primer", "Not generated"],
              ["Blank and setup", "Not configured"],
              ["Machine time", "Not known · not reported by a printer"],
              ["Total cost", "Not known · usage not calculated"],
            ]}
          />
        </DashboardCard>
      </Dashboard>
      <StatusLine>
        <span>Printer: Not known (not asked yet)</span> <span>Bed: Not reported</span>{" "}
        <span>{h === null ? "Not measured" : `Object height: ${h} mm · user entered`}</span>{" "}
        <span>{layers}</span>
      </StatusLine>
    </Studio>
  );
}

const samples = ["Phone case", "Tumbler", "Round", "Plaque", "Ball", "Tag"];

function SampleBed({ art }: { art: ArtworkRecord }) {
  const picture = art.previewPath || art.thumbPath;
  return (
    <div className="uv-bed">
      <ul className="uv-bed__objects" aria-label="Sample bed">
        {samples.map((name, i) => (
          <li
            key={name}
            className={`uv-object is-${name.toLowerCase().replace(" ", "-")} ${i === 0 ? "is-selected" : ""}`}
          >
            {picture && (
              <img
                src={assetUrl(picture)}
                alt={i === 0 ? `${art.fileName} on ${name.toLowerCase()}` : ""}
                draggable={false}
              />
            )}
            <span>{i === 0 ? "Selected · height not known" : name}</span>
          </li>
        ))}
      </ul>
      <p className="muted">Sample layout · objects are illustrations, not a detected bed</p>
    </div>
  );
}

function LayerPreview({ art }: { art: ArtworkRecord | null }) {
  const draft = useApp((s) => s.draftRip);
  const stale = useApp(draftIsStale);
  if (!art)
    return (
      <DashboardCard label="Layer Preview">
        <p className="muted">Layers appear when you select artwork.</p>
      </DashboardCard>
    );
  const picture = art.previewPath || art.thumbPath;
  const plane = (label: string, path: string | undefined) => (
    <figure>
      <figcaption>{label}</figcaption>
      {path && !stale ? (
        <img src={assetUrl(path)} alt={`${label} plane of the draft RIP`} />
      ) : (
        <span className="muted">Out of date</span>
      )}
    </figure>
  );
  return (
    <DashboardCard label="Layer Preview">
      <div className="uv-layers">
        <figure>
          <figcaption>Final</figcaption>
          {picture && <img src={assetUrl(picture)} alt={`${art.fileName} final`} />}
        </figure>
        {plane("White", draft?.previewWhite)}
        {plane("CMYK", draft?.previewColor)}
        <figure>
          <figcaption>Clear</figcaption>
          <span className="muted">Not produced</span>
        </figure>
      </div>
      <p className="muted">White and CMYK are the draft RIP&apos;s planes; no clear plane is produced.</p>
    </DashboardCard>
  );
}

function RaisedTexture({
  texture,
  hasVarnish,
  openPainter,
}: {
  texture: TextureSettings | null;
  hasVarnish: boolean;
  openPainter: () => void;
}) {
  const update = useApp((s) => s.updateJobSettings);
  const takeTextureImage = useApp((s) => s.takeTextureImage);
  const set = (
    patch: Omit<Partial<TextureSettings>, "levels" | "threshold"> & { levels?: unknown; threshold?: unknown },
  ) => texture && update({ texture: normaliseTexture({ ...texture, ...patch }) });
  const chooseImage = async () => {
    const path = (
      await openFileDialog({ multiple: false, filters: grayscaleFilter, title: "Grayscale image" })
    )[0];
    if (path && texture) await takeTextureImage(path);
  };
  const [levelsText, setLevelsText] = useState(String(texture?.levels ?? 4));
  useEffect(() => setLevelsText(String(texture?.levels ?? 4)), [texture?.levels]);
  return (
    <div className="uv-texture" role="group" aria-label="Raised texture">
      <label className="studio-check">
        <input
          type="checkbox"
          role="switch"
          checked={texture !== null}
          onChange={(e) => update({ texture: e.target.checked ? { ...defaultTexture } : null })}
        />
        Raised texture <span className="muted">Varnish / gloss height map</span>
      </label>
      {texture && (
        <>
          <fieldset>
            <legend>Source</legend>
            <label className="studio-check">
              <input
                type="radio"
                name="uv-texture-source"
                checked={texture.source.kind === "ARTWORK_LUMINANCE"}
                onChange={() => set({ source: { kind: "ARTWORK_LUMINANCE" } })}
              />
              Artwork lightness
            </label>
            <button type="button" onClick={() => void chooseImage()}>
              {texture.source.kind === "IMAGE" ? "Choose another image…" : "Separate grayscale image…"}
            </button>
            <button type="button" onClick={openPainter}>
              {texture.source.kind === "BRUSH_MASK" ? "Edit brush mask…" : "Brush mask (paint)…"}
            </button>
          </fieldset>
          <label>
            Height levels (1–{maxLevels})
            <input
              type="range"
              min={1}
              max={maxLevels}
              value={texture.levels}
              onChange={(e) => set({ levels: e.target.value })}
            />
            <input
              aria-label="Height levels"
              inputMode="numeric"
              value={levelsText}
              onChange={(e) => setLevelsText(e.target.value)}
              onBlur={() => {
                set({ levels: levelsText });
                setLevelsText(String(normaliseTexture({ ...texture, levels: levelsText }).levels));
              }}
            />
          </label>
          <label>
            Threshold (0–255, darker gets no varnish)
            <input
              type="number"
              min={0}
              max={255}
              value={texture.threshold ?? 0}
              onChange={(e) => set({ threshold: e.target.value })}
            />
          </label>
          <label className="studio-check">
            <input
              type="checkbox"
              checked={texture.invert ?? false}
              onChange={(e) => set({ invert: e.target.checked })}
            />
            Invert <span className="muted">Dark areas raised instead of light</span>
          </label>
          {textureNote(hasVarnish, texture.levels).map((line) => (
            <p key={line} className="muted">
              {line}
            </p>
          ))}
          <TextureExport />
        </>
      )}
    </div>
  );
}

function TextureExport() {
  const draft = useApp((s) => s.draftRip);
  const jobs = useApp((s) => s.jobs);
  const ripInfo = useApp((s) => s.ripInfoByJob);
  const fetchRipInfo = useApp((s) => s.fetchRipInfo);
  const exportTextureFile = useApp((s) => s.exportTextureFile);
  const art = useApp(selectedArtworkOf);
  const uvJobs = jobs.filter((j) => j.settings.mode === "UV_FLATBED");
  // RIP information is fetched once per UV job: an entry (even a null one) means it was asked.
  useEffect(() => {
    for (const j of uvJobs) if (!(j.id in ripInfo)) void fetchRipInfo(j.id);
  }, [uvJobs, ripInfo, fetchRipInfo]);
  const withTexture = uvJobs.filter((j) => ripInfo[j.id]?.textureFile);
  const [from, setFrom] = useState("draft");
  const job = withTexture.find((j) => j.id === from) ?? null;
  const draftReady = !!draft?.textureFile;
  const enabled = job !== null || draftReady;
  const exportFile = async () => {
    const hash = job ? ripInfo[job.id]!.settingsHash : draft?.settingsHash;
    if (!hash) return;
    const path = await saveFileDialog({
      defaultPath: textureFileName(job ? job.name : (art?.fileName ?? null), job === null),
      filters: [{ name: "PNG", extensions: ["png"] }],
    });
    if (path) await exportTextureFile(hash, path);
  };
  return (
    <div className="uv-export">
      <label>
        Export from
        <select value={job ? job.id : "draft"} onChange={(e) => setFrom(e.target.value)}>
          <option value="draft">On-screen draft (180 dpi)</option>
          {withTexture.map((j) => (
            <option key={j.id} value={j.id}>
              Job “{j.name}” (print resolution)
            </option>
          ))}
        </select>
      </label>
      <button type="button" disabled={!enabled} onClick={() => void exportFile()}>
        Export texture file…
      </button>
      {!enabled && <p className="muted">Open the Height Map view to RIP the draft first.</p>}
    </div>
  );
}
