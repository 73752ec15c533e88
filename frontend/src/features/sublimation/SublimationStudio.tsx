// The sublimation studio: a planning and preview workspace for dye-sublimation transfers. It shows
// the selected design, its mirrored transfer paper and the pressed result side by side and checks
// the orientation. It creates no jobs and knows no sublimation printer: product, paper, quality,
// colour mode and profile are kept on this screen only, marked as temporary or not known.
import { PreviewDimension } from "../dtf";
import { useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { physicalSizeMm } from "../../model/units";
import { appStore, useApp } from "../../store/appStore";
import { assetUrl, openFileDialog } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import { Dashboard, MoreMenu, ToolButton, Verdict } from "../print";
import { actions, workspaceActionId } from "../../actions/actions";
import { StudioLibrary } from "./StudioLibrary";
import {
  checkSymbol,
  colourModes,
  copiesFrom,
  matchesKind,
  noProduct,
  noProfile,
  outputProfiles,
  papers,
  preflightReady,
  products,
  qualities,
  spacingFrom,
  sublimationPreflight,
  temporaryPaper,
} from "./sublimationModel";
import "./sublimation.css";

type WorkflowTab =
  "DESIGN" | "PRODUCT" | "COLOR" | "LAYOUT" | "REPEAT" | "PREVIEW" | "ANALYZE" | "PRINT" | "PRODUCE";
const workflowTabs: WorkflowTab[] = [
  "DESIGN",
  "PRODUCT",
  "COLOR",
  "LAYOUT",
  "REPEAT",
  "PREVIEW",
  "ANALYZE",
  "PRINT",
  "PRODUCE",
];
const tabLabel = (t: string) => t.charAt(0) + t.slice(1).toLowerCase();

type CanvasView = "DESIGN" | "TRANSFER" | "PRESSED" | "BLEED" | "PRINT_AREA";
const canvasViews: { view: CanvasView; label: string }[] = [
  { view: "DESIGN", label: "Design" },
  { view: "TRANSFER", label: "Transfer (Mirrored)" },
  { view: "PRESSED", label: "Pressed Preview" },
  { view: "BLEED", label: "Bleed / Safe" },
  { view: "PRINT_AREA", label: "Print Area" },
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
  "Text",
  "Shape",
  "Background",
  "Align",
  "Arrange",
  "Fit to Sheet",
  "Center",
  "Auto Arrange",
] as const;

const artworkFilter = [
  {
    name: "Sublimation artwork",
    extensions: ["png", "jpg", "jpeg", "svg", "pdf", "tif", "tiff", "bmp", "webp"],
  },
];

async function importArtwork() {
  const paths = await openFileDialog({ multiple: true, filters: artworkFilter, title: "Import artwork" });
  if (paths.length) await appStore.getState().importArtworkPaths(paths);
}

export default function SublimationStudio() {
  const [tab, setTab] = useState<WorkflowTab>("DESIGN");
  const [view, setView] = useState<CanvasView>("DESIGN");
  const [product, setProduct] = useState<string>(noProduct);
  const [paper, setPaper] = useState<string>(temporaryPaper);
  const [outputProfile, setOutputProfile] = useState<string>(noProfile);
  const [quality, setQuality] = useState<string>(qualities[0]);
  const [colourMode, setColourMode] = useState<string>(colourModes[0]);
  const [mirror, setMirror] = useState(true);
  const [copies, setCopies] = useState(1);
  const [spacing, setSpacing] = useState(10);
  const art = useApp(selectedArtworkOf);
  const rows = sublimationPreflight({ artwork: art, product, paper, outputProfile, mirror });

  return (
    <main className="dtf-studio subl-studio" aria-label="Sublimation Studio">
      <div className="dtf-tabbar">
        <div role="tablist" aria-label="Sublimation workflow">
          {workflowTabs.map((t) => (
            <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>
              {tabLabel(t)}
            </button>
          ))}
        </div>
        <div className="dtf-tabbar__actions">
          <span className="subl-chip" title="Sublimation printer state not known: choose a printer in Print">
            <strong>Sublimation printer</strong> State not known · choose in Print
          </span>
          <button type="button" onClick={() => setTab("PRINT")}>
            Open print settings
          </button>
        </div>
      </div>
      <div className="dtf-studio__body">
        <div className="dtf-tools" role="toolbar" aria-label="Sublimation tools" aria-orientation="vertical">
          <ToolButton prefix="dtf" icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton prefix="dtf" icon="image" label="Image" onClick={() => void importArtwork()} />
          <ToolButton prefix="dtf" icon="select" label="Select" pressed />
          <ToolButton
            prefix="dtf"
            icon="mirror"
            label="Mirror"
            pressed={mirror}
            onClick={() => setMirror((m) => !m)}
          />
          <MoreMenu prefix="dtf" unavailable={unavailableTools} />
        </div>
        <StudioLibrary onImport={() => void importArtwork()} />
        <section className="dtf-canvas" aria-label="Sublimation canvas">
          <div className="dtf-canvas__bar">
            <div role="group" aria-label="Canvas view" className="segmented">
              {canvasViews.map((v) => (
                <button
                  key={v.view}
                  type="button"
                  aria-pressed={view === v.view}
                  onClick={() => setView(v.view)}
                >
                  {v.label}
                </button>
              ))}
            </div>
            <div className="dtf-canvas__actions">
              <PreviewDimension />
            </div>
          </div>
          {!art ? (
            <div className="dtf-canvas__empty">
              <h2>Sublimation Studio</h2>
              <p>See the design, transfer orientation, and pressed result together.</p>
              <div>
                <button type="button" className="primary" onClick={() => void importArtwork()}>
                  Import Artwork
                </button>
                <button type="button" onClick={() => setTab("PRODUCT")}>
                  Choose Product
                </button>
              </div>
            </div>
          ) : (
            <SheetPreview art={art} view={view} mirror={mirror} />
          )}
        </section>
        <aside className="dtf-inspector" aria-label="Sublimation inspector">
          <div role="tablist" aria-label="Inspector" className="dtf-inspector__tabs">
            {(["Product", "Printer", "Color", "Layout", "Job"] as const).map((t) => (
              <button
                key={t}
                type="button"
                role="tab"
                aria-selected={t === "Product"}
                onClick={() => setTab(t === "Color" ? "COLOR" : t === "Layout" ? "LAYOUT" : "PRODUCT")}
              >
                {t}
              </button>
            ))}
          </div>
          <div className="dtf-inspector__body">
            <section className="dtf-panel" aria-label="Blank / Product">
              <h3>Blank / Product</h3>
              <label>
                Product
                <select value={product} onChange={(e) => setProduct(e.target.value)}>
                  {products.map((p) => (
                    <option key={p}>{p}</option>
                  ))}
                </select>
              </label>
              <ProductPicture product={product} art={art} />
              <dl className="subl-facts">
                <div>
                  <dt>Print area</dt>
                  <dd>Not known until configured</dd>
                </div>
                <div>
                  <dt>Bleed</dt>
                  <dd>Not known · template required</dd>
                </div>
                <div>
                  <dt>Safe zones</dt>
                  <dd>Template required</dd>
                </div>
                <div>
                  <dt>Profile trust</dt>
                  <dd>{product === noProduct ? "Not chosen yet" : "User selection"}</dd>
                </div>
              </dl>
            </section>
            <section className="dtf-panel" aria-label="Material / Transfer Paper">
              <h3>Material / Transfer Paper</h3>
              <label>
                Paper
                <select value={paper} onChange={(e) => setPaper(e.target.value)}>
                  {papers.map((p) => (
                    <option key={p}>{p}</option>
                  ))}
                </select>
              </label>
            </section>
            <section className="dtf-panel" aria-label="Print Quality & Color">
              <h3>Print Quality &amp; Color</h3>
              <label>
                Quality
                <select value={quality} onChange={(e) => setQuality(e.target.value)}>
                  {qualities.map((q) => (
                    <option key={q}>{q}</option>
                  ))}
                </select>
              </label>
              <label>
                Color mode
                <select value={colourMode} onChange={(e) => setColourMode(e.target.value)}>
                  {colourModes.map((q) => (
                    <option key={q}>{q}</option>
                  ))}
                </select>
              </label>
              <label>
                Output ICC
                <select value={outputProfile} onChange={(e) => setOutputProfile(e.target.value)}>
                  {outputProfiles.map((q) => (
                    <option key={q}>{q}</option>
                  ))}
                </select>
              </label>
              <label className="dtf-check">
                <input
                  type="checkbox"
                  role="switch"
                  checked={mirror}
                  onChange={(e) => setMirror(e.target.checked)}
                />
                Mirror artwork for transfer
              </label>
              {!mirror && (
                <p className="subl-warning">Mirror is off. The pressed result may read backwards.</p>
              )}
            </section>
            <section className="dtf-panel" aria-label="Layout Options">
              <h3>Layout Options</h3>
              <label>
                Copies
                <input
                  type="number"
                  min={1}
                  step={1}
                  defaultValue={copies}
                  onChange={(e) => setCopies((c) => copiesFrom(e.target.value, c))}
                />
              </label>
              <label>
                Spacing (mm)
                <input
                  type="number"
                  min={0}
                  defaultValue={spacing}
                  onChange={(e) => setSpacing((s) => spacingFrom(e.target.value, s))}
                />
              </label>
              <p className="muted">
                Planning values: {copies} × at {spacing} mm spacing, not yet applied to the preview.
              </p>
              <label className="dtf-check">
                <input type="checkbox" role="switch" disabled checked={false} readOnly />
                Add trim marks · unavailable
              </label>
              <label className="dtf-check">
                <input type="checkbox" role="switch" disabled checked={false} readOnly />
                Add job QR code · unavailable
              </label>
            </section>
          </div>
        </aside>
      </div>
      <Dashboard
        prefix="dtf"
        facts={[
          { name: "Job queue", value: 0 },
          { name: "Preflight", value: <Verdict ready={preflightReady(rows)} readyText="Ready to print" /> },
          { name: "Cost", value: "Not known" },
        ]}
      >
        <section className="dtf-card-panel" aria-label="Job Queue">
          <h3>Job Queue (0)</h3>
          <button type="button" onClick={() => void actions.perform(workspaceActionId("operate"))}>
            Production
          </button>
          <p className="muted">
            Sublimation jobs appear here when sent through the supported queue workflow.
          </p>
        </section>
        <section className="dtf-card-panel" aria-label="Transfer / Press Preview">
          <h3>Transfer / Press Preview</h3>
          {art ? (
            <>
              <div className="subl-panels">
                <Panel title="Design" art={art} flipped={false} />
                <Panel title="Transfer paper" art={art} flipped={mirror} />
                {product === noProduct ? (
                  <figure className="subl-panel">
                    <figcaption>Pressed result</figcaption>
                    <p className="muted">No product chosen</p>
                  </figure>
                ) : (
                  <Panel title="Pressed result" art={art} flipped={false} reversed={!mirror} />
                )}
              </div>
              <p className="muted">
                Orientation preview only. Product geometry and color are not production measurements.
              </p>
            </>
          ) : (
            <p className="muted">Previews appear when you select artwork.</p>
          )}
        </section>
        <section className="dtf-card-panel" aria-label="Preflight & Analysis">
          <h3>Preflight &amp; Analysis</h3>
          <Verdict ready={preflightReady(rows)} readyText="Ready to print" />
          <ul className="subl-rows">
            {rows.map((r) => (
              <li key={r.label} data-state={r.state}>
                <span aria-hidden="true">{checkSymbol[r.state]}</span> <strong>{r.label}</strong> {r.detail}
              </li>
            ))}
          </ul>
        </section>
        <section className="dtf-card-panel" aria-label="Ink & Cost Estimate">
          <h3>Ink &amp; Cost Estimate</h3>
          <dl className="subl-facts">
            <div>
              <dt>Ink usage</dt>
              <dd>Not calculated</dd>
            </div>
            <div>
              <dt>Transfer paper</dt>
              <dd>Not configured</dd>
            </div>
            <div>
              <dt>Blank</dt>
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
      <p className="subl-status" role="status">
        <span>Printer: Not known (not asked yet)</span> <span>Sheet: A3 · temporary</span>{" "}
        <span>Usage: Not calculated</span>
      </p>
    </main>
  );
}

const picture = (a: ArtworkRecord) => a.previewPath || a.thumbPath;

function Panel({
  title,
  art,
  flipped,
  reversed,
}: {
  title: string;
  art: ArtworkRecord;
  flipped: boolean;
  reversed?: boolean;
}) {
  const p = picture(art);
  return (
    <figure className="subl-panel">
      <figcaption>{title}</figcaption>
      {p && (
        <img
          src={assetUrl(p)}
          alt={`${art.fileName}: ${title.toLowerCase()}${reversed ? ", reading backwards" : ""}`}
          className={flipped || reversed ? "is-mirrored" : undefined}
          draggable={false}
        />
      )}
    </figure>
  );
}

function ProductPicture({ product, art }: { product: string; art: ArtworkRecord | null }) {
  if (product === noProduct) return <p className="muted">No product chosen</p>;
  const p = art ? picture(art) : null;
  return (
    <div
      className={product === "11 oz Ceramic Mug" ? "subl-product is-mug" : "subl-product"}
      aria-label={product}
      role="img"
    >
      {p && <img src={assetUrl(p)} alt="" draggable={false} />}
    </div>
  );
}

/** An A3 sheet with up to six artworks of the library's current selection, drawn as the view shows them. */
function SheetPreview({ art, view, mirror }: { art: ArtworkRecord; view: CanvasView; mirror: boolean }) {
  const artwork = useApp((s) => s.artwork);
  const [outlined, setOutlined] = useState(true);
  const onSheet = [art, ...artwork.filter((a) => a.id !== art.id && matchesKind(a, "All Files"))].slice(0, 6);
  const size = physicalSizeMm(art);
  const flip = view === "TRANSFER" && mirror;
  return (
    <div className="subl-sheet-wrap">
      <div className="subl-sheet" onClick={() => setOutlined(false)} aria-label="A3 sheet" role="group">
        {onSheet.map((a) => {
          const p = picture(a);
          const selected = a.id === art.id && outlined;
          return (
            <div
              key={a.id}
              className={`subl-sheet__item ${selected ? "is-selected" : ""}`}
              onClick={(e) => {
                if (a.id !== art.id) return;
                e.stopPropagation();
                setOutlined(true);
              }}
            >
              {p && (
                <img
                  src={assetUrl(p)}
                  alt={a.fileName}
                  className={flip ? "is-mirrored" : undefined}
                  draggable={false}
                />
              )}
              {selected && (
                <span className="subl-sheet__size">
                  {size.widthMm.toFixed(1)} × {size.heightMm.toFixed(1)} mm
                </span>
              )}
            </div>
          );
        })}
      </div>
      <p className="muted">
        A3 sheet · temporary selection
        {view === "PRINT_AREA" && " · Print area not known · choose a product template"}
        {view === "BLEED" && " · Bleed and safe zone not known · choose a product template"} · Usage not
        calculated
      </p>
    </div>
  );
}
