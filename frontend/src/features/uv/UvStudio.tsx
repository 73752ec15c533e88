// The UV studio: UV flatbed printing on objects. Its working parts are the artwork library, the
// draft RIP planes, the job output panel and the raised texture (a varnish height map from the
// artwork's lightness, a grayscale picture or a painted mask). What the program cannot know about a
// UV machine (its state, bed, clearance, the object on the bed) is shown as not known; object,
// height, white, primer and profile choices are planning values kept on this screen only.
import { PreviewDimension } from "../dtf";
import { Suspense, lazy, useEffect, useState } from "react";
import { call } from "../../api/commands";
import type { ArtworkRecord, TextureSettings } from "../../api/records.gen";
import { profileHasWhite } from "../../model/jobSettings";
import { outputSummary } from "../../model/media";
import { Modal } from "../../components/Modal";
import { errorText } from "../../model/errorText";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, openFileDialog, saveFileDialog } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import { Dashboard, JobOutputPanel, MoreMenu, ToolButton, Verdict, draftIsStale } from "../print";
import { actions, workspaceActionId } from "../../actions/actions";
import { FormatLibrary } from "../studio";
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
import type { CheckState } from "./uvModel";
import "./uv.css";

const RipPlaneView = lazy(() => import("../print/RipPlaneView"));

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
const tabLabel = (t: string) => (t === "RIP" ? t : t.charAt(0) + t.slice(1).toLowerCase());

type CanvasView = "DESIGN" | "WHITE" | "CMYK" | "CLEAR" | "PRIMER" | "TOTAL" | "HEIGHT";
const heightOff = "Turn on Raised texture to produce a height map.";
const canvasViews: { view: CanvasView; label: string; unavailable?: string }[] = [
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
const symbol: Record<CheckState, string> = { PASS: "✓", FAIL: "!", UNKNOWN: "?" };

async function importArtwork() {
  const paths = await openFileDialog({ multiple: true, filters: artworkFilter, title: "Import artwork" });
  if (paths.length) await appStore.getState().importArtworkPaths(paths);
}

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

  return (
    <main className="dtf-studio uv-studio" aria-label="UV Studio">
      <div className="dtf-tabbar">
        <div role="tablist" aria-label="UV workflow">
          {workflowTabs.map((t) => (
            <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
              {tabLabel(t)}
            </button>
          ))}
        </div>
        <div className="dtf-tabbar__actions">
          <span className="uv-chip" title="UV printer state not known: not asked yet">
            <strong>UV printer</strong> State not known · not asked yet
          </span>
          <button type="button" onClick={() => setTab("RIP")}>
            Open RIP settings
          </button>
        </div>
      </div>
      <div className="dtf-studio__body">
        <div className="dtf-tools" role="toolbar" aria-label="UV tools" aria-orientation="vertical">
          <ToolButton prefix="dtf" icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton prefix="dtf" icon="image" label="Image" onClick={() => void importArtwork()} />
          <ToolButton prefix="dtf" icon="select" label="Select" pressed />
          <MoreMenu prefix="dtf" unavailable={unavailableTools} />
        </div>
        <FormatLibrary onImport={() => void importArtwork()} />
        <section className="dtf-canvas" aria-label="UV canvas">
          <div className="dtf-canvas__bar">
            <div role="group" aria-label="Canvas view" className="segmented">
              {canvasViews.map((v) => {
                const why = v.unavailable ?? (v.view === "HEIGHT" && !texture ? heightOff : undefined);
                return (
                  <button
                    key={v.view}
                    type="button"
                    aria-pressed={shownView === v.view}
                    aria-disabled={why ? true : undefined}
                    title={why}
                    onClick={() => !why && setView(v.view)}
                  >
                    {v.label}
                  </button>
                );
              })}
            </div>
            <div className="dtf-canvas__actions">
              <PreviewDimension />
            </div>
          </div>
          {!art ? (
            <div className="dtf-canvas__empty">
              <h2>UV Studio</h2>
              <p>Design, align, layer, and prepare UV prints on objects.</p>
              <div>
                <button type="button" className="primary" onClick={() => void importArtwork()}>
                  Import Artwork
                </button>
                <button type="button" onClick={() => setTab("OBJECT")}>
                  Choose Object
                </button>
              </div>
            </div>
          ) : shownView === "WHITE" ||
            shownView === "CMYK" ||
            shownView === "TOTAL" ||
            shownView === "HEIGHT" ? (
            <Suspense fallback={<p className="muted">Loading…</p>}>
              <RipPlaneView view={shownView} />
            </Suspense>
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
        </section>
        <aside className="dtf-inspector" aria-label="UV inspector">
          <div role="tablist" aria-label="Inspector" className="dtf-inspector__tabs">
            {(["Printer", "Object", "Layers", "White", "Effects", "Job"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={t === "Printer"}
                onClick={() => setTab(t === "Job" ? "RIP" : (t.toUpperCase() as WorkflowTab))}
              >
                {t}
              </button>
            ))}
          </div>
          <div className="dtf-inspector__body">
            <section className="dtf-panel" aria-label="Printer & Media">
              <h3>Printer &amp; Media</h3>
              <p>Selected UV workflow</p>
              <p>Printer state: Not known</p>
              <p className="muted">Not asked yet: this studio does not query UV printers.</p>
              <dl className="uv-facts">
                <div>
                  <dt>Bed size</dt>
                  <dd>Not reported</dd>
                </div>
                <div>
                  <dt>Max height</dt>
                  <dd>Not reported</dd>
                </div>
                <div>
                  <dt>Ink set</dt>
                  <dd>Not verified</dd>
                </div>
              </dl>
              <JobOutputPanel />
            </section>
            <section className="dtf-panel" aria-label="Substrate / Object">
              <h3>Substrate / Object</h3>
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
            </section>
            <section className="dtf-panel" aria-label="Color Management">
              <h3>Color Management</h3>
              <label>
                Output ICC
                <select value={outputProfile} onChange={(e) => setOutputProfile(e.target.value)}>
                  <option>Not assigned</option>
                  <option>User-configured profile placeholder</option>
                </select>
              </label>
            </section>
            <section className="dtf-panel" aria-label="Special Ink Layers">
              <h3>Special Ink Layers</h3>
              <label className="dtf-check">
                <input type="checkbox" checked={primer} onChange={(e) => setPrimer(e.target.checked)} />
                Primer <span className="muted">Spot primer · planning</span>
              </label>
              <label className="dtf-check">
                <input type="checkbox" checked={white} onChange={(e) => setWhite(e.target.checked)} />
                White <span className="muted">Coverage underbase</span>
              </label>
              <label className="dtf-check">
                <input type="checkbox" checked disabled />
                CMYK <span className="muted">Full color</span>
              </label>
              <RaisedTexture
                texture={texture}
                hasVarnish={(profile?.channels ?? []).some((c) => c.role === "VARNISH")}
                openPainter={() => setPainting(true)}
              />
              <p className="muted">
                Primer is a planning layer only. Raised texture is real RIP output (a height map file, plus
                one varnish plane when the profile has a varnish channel); no cure result or physical height
                is claimed.
              </p>
            </section>
          </div>
        </aside>
      </div>
      <Dashboard
        prefix="dtf"
        facts={[
          { name: "Job queue", value: uvJobs.length },
          { name: "Preflight", value: <Verdict ready={false} readyText="Ready" /> },
          { name: "Cost", value: "Not known" },
        ]}
      >
        <section className="dtf-card-panel" aria-label="Job Queue">
          <h3>Job Queue ({uvJobs.length})</h3>
          <button type="button" onClick={() => void actions.perform(workspaceActionId("operate"))}>
            Production
          </button>
          <p>
            <span>Queued {uvJobs.filter((j) => j.status === "READY").length}</span>{" "}
            <span>Printing {uvJobs.filter((j) => j.status === "PRINTING").length}</span>{" "}
            <span>Held {uvJobs.filter((j) => j.status === "HELD").length}</span>
          </p>
          <p className="muted">UV jobs appear here after a supported RIP and queue step.</p>
        </section>
        <LayerPreview art={art} />
        <section className="dtf-card-panel" aria-label="Preflight & Analysis">
          <h3>Preflight &amp; Analysis</h3>
          <Verdict ready={false} readyText="Ready" />
          <ul className="uv-rows">
            {rows.map((r) => (
              <li key={r.label} data-state={r.state}>
                <span aria-hidden="true">{symbol[r.state]}</span> <strong>{r.label}</strong> {r.detail}
              </li>
            ))}
          </ul>
        </section>
        <section className="dtf-card-panel" aria-label="Ink & Cost Estimate">
          <h3>Ink &amp; Cost Estimate</h3>
          <dl className="uv-facts">
            <div>
              <dt>CMYK</dt>
              <dd>Not calculated</dd>
            </div>
            <div>
              <dt>White / clear / primer</dt>
              <dd>Not generated</dd>
            </div>
            <div>
              <dt>Blank and setup</dt>
              <dd>Not configured</dd>
            </div>
            <div>
              <dt>Machine time</dt>
              <dd>Not known · not reported by a printer</dd>
            </div>
            <div>
              <dt>Total cost</dt>
              <dd>Not known · usage not calculated</dd>
            </div>
          </dl>
        </section>
      </Dashboard>
      <p className="uv-status" role="status">
        <span>Printer: Not known (not asked yet)</span> <span>Bed: Not reported</span>{" "}
        <span>{h === null ? "Not measured" : `Object height: ${h} mm · user entered`}</span>{" "}
        <span>{layers}</span>
      </p>
      {painting &&
        (art ? (
          <MaskPainter art={art} texture={texture} onClose={() => setPainting(false)} />
        ) : (
          <Modal label="Raised texture mask" className="uv-painter" onClose={() => setPainting(false)}>
            <p>Select artwork first, then paint the mask on it.</p>
            <button type="button" onClick={() => setPainting(false)}>
              Close
            </button>
          </Modal>
        ))}
    </main>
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
      <section className="dtf-card-panel" aria-label="Layer Preview">
        <h3>Layer Preview</h3>
        <p className="muted">Layers appear when you select artwork.</p>
      </section>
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
    <section className="dtf-card-panel" aria-label="Layer Preview">
      <h3>Layer Preview</h3>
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
    </section>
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
  const pushNotice = useApp((s) => s.pushNotice);
  const set = (
    patch: Omit<Partial<TextureSettings>, "levels" | "threshold"> & { levels?: unknown; threshold?: unknown },
  ) => texture && update({ texture: normaliseTexture({ ...texture, ...patch }) });
  const chooseImage = async () => {
    const path = (
      await openFileDialog({ multiple: false, filters: grayscaleFilter, title: "Grayscale image" })
    )[0];
    if (!path || !texture) return;
    try {
      const sha256 = await call("import_texture_image", { path });
      set({ source: { kind: "IMAGE", sha256 } });
    } catch (e) {
      pushNotice("error", `Could not use that image: ${errorText(e)}`);
    }
  };
  const [levelsText, setLevelsText] = useState(String(texture?.levels ?? 4));
  useEffect(() => setLevelsText(String(texture?.levels ?? 4)), [texture?.levels]);
  return (
    <div className="uv-texture" role="group" aria-label="Raised texture">
      <label className="dtf-check">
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
            <label className="dtf-check">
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
          <label className="dtf-check">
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
  const pushNotice = useApp((s) => s.pushNotice);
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
    if (!path) return;
    try {
      await call("export_texture_file", { settingsHash: hash, path });
      pushNotice("success", `Saved ${path} and its .json notes. Nothing was sent to a printer.`);
    } catch (e) {
      pushNotice("error", `Could not save the texture file: ${errorText(e)}`);
    }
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
