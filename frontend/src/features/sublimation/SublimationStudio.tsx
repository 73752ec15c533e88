// The sublimation studio: a planning and preview workspace for dye-sublimation transfers. It shows
// the selected design, its mirrored transfer paper and the pressed result side by side and checks
// the orientation. It creates no jobs and knows no sublimation printer: product, paper, quality,
// colour mode and profile are kept on this screen only, marked as temporary or not known.
import { useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { physicalSizeMm } from "../../model/units";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { selectedArtworkOf } from "../artwork/state";
import {
  CanvasEmpty,
  CheckRows,
  Dashboard,
  DashboardCard,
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
  matchesKind,
} from "../studio";
import type { StudioView } from "../studio";
import { actions, workspaceActionId } from "../../actions/actions";
import {
  colourModes,
  copiesFrom,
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
const tabs = workflowTabs.map((t) => ({ id: t, label: t.charAt(0) + t.slice(1).toLowerCase() }));

type CanvasView = "DESIGN" | "TRANSFER" | "PRESSED" | "BLEED" | "PRINT_AREA";
const canvasViews: StudioView<CanvasView>[] = [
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

const importArtwork = () => importArtworkFiles(artworkFilter);

type InspectorTab = "Product" | "Printer" | "Color" | "Layout" | "Job";
const inspectorTabs = (["Product", "Printer", "Color", "Layout", "Job"] as const).map((t) => ({
  id: t,
  label: t,
}));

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
    <Studio
      label="Sublimation Studio"
      className="subl-studio"
      workflow={{
        label: "Sublimation workflow",
        idPrefix: "subl-workflow",
        tabs,
        selected: tab,
        onSelect: setTab,
      }}
      actions={
        <>
          <PrinterChip
            name="Sublimation printer"
            title="Sublimation printer state not known: choose a printer in Print"
          >
            State not known · choose in Print
          </PrinterChip>
          <button type="button" onClick={() => setTab("PRINT")}>
            Open print settings
          </button>
        </>
      }
    >
      <StudioBody>
        <ToolRail label="Sublimation tools" unavailable={unavailableTools}>
          <ToolButton icon="import" label="Import" onClick={() => void importArtwork()} />
          <ToolButton icon="image" label="Image" onClick={() => void importArtwork()} />
          <ToolButton icon="select" label="Select" pressed />
          <ToolButton icon="mirror" label="Mirror" pressed={mirror} onClick={() => setMirror((m) => !m)} />
        </ToolRail>
        <FormatLibrary onImport={() => void importArtwork()} />
        <StudioCanvas label="Sublimation canvas" views={canvasViews} view={view} onView={setView}>
          {!art ? (
            <CanvasEmpty
              title="Sublimation Studio"
              text="See the design, transfer orientation, and pressed result together."
            >
              <button type="button" className="primary" onClick={() => void importArtwork()}>
                Import Artwork
              </button>
              <button type="button" onClick={() => setTab("PRODUCT")}>
                Choose Product
              </button>
            </CanvasEmpty>
          ) : (
            <SheetPreview art={art} view={view} mirror={mirror} />
          )}
        </StudioCanvas>
        <StudioInspector<InspectorTab>
          label="Sublimation inspector"
          tabs={{
            idPrefix: "subl-inspector",
            tabs: inspectorTabs,
            selected: "Product",
            onSelect: (t) => setTab(t === "Color" ? "COLOR" : t === "Layout" ? "LAYOUT" : "PRODUCT"),
          }}
        >
          <StudioPanel label="Blank / Product">
            <label>
              Product
              <select value={product} onChange={(e) => setProduct(e.target.value)}>
                {products.map((p) => (
                  <option key={p}>{p}</option>
                ))}
              </select>
            </label>
            <ProductPicture product={product} art={art} />
            <FactList
              facts={[
                ["Print area", "Not known until configured"],
                ["Bleed", "Not known · template required"],
                ["Safe zones", "Template required"],
                ["Profile trust", product === noProduct ? "Not chosen yet" : "User selection"],
              ]}
            />
          </StudioPanel>
          <StudioPanel label="Material / Transfer Paper">
            <label>
              Paper
              <select value={paper} onChange={(e) => setPaper(e.target.value)}>
                {papers.map((p) => (
                  <option key={p}>{p}</option>
                ))}
              </select>
            </label>
          </StudioPanel>
          <StudioPanel label="Print Quality & Color">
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
            <label className="studio-check">
              <input
                type="checkbox"
                role="switch"
                checked={mirror}
                onChange={(e) => setMirror(e.target.checked)}
              />
              Mirror artwork for transfer
            </label>
            {!mirror && <p className="subl-warning">Mirror is off. The pressed result may read backwards.</p>}
          </StudioPanel>
          <StudioPanel label="Layout Options">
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
            <label className="studio-check">
              <input type="checkbox" role="switch" disabled checked={false} readOnly />
              Add trim marks · unavailable
            </label>
            <label className="studio-check">
              <input type="checkbox" role="switch" disabled checked={false} readOnly />
              Add job QR code · unavailable
            </label>
          </StudioPanel>
        </StudioInspector>
      </StudioBody>
      <Dashboard
        facts={[
          { name: "Job queue", value: 0 },
          { name: "Preflight", value: <Verdict ready={preflightReady(rows)} readyText="Ready to print" /> },
          { name: "Cost", value: "Not known" },
        ]}
      >
        <DashboardCard label="Job Queue" title="Job Queue (0)">
          <button type="button" onClick={() => void actions.perform(workspaceActionId("operate"))}>
            Production
          </button>
          <p className="muted">
            Sublimation jobs appear here when sent through the supported queue workflow.
          </p>
        </DashboardCard>
        <DashboardCard label="Transfer / Press Preview">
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
        </DashboardCard>
        <DashboardCard label="Preflight & Analysis">
          <Verdict ready={preflightReady(rows)} readyText="Ready to print" />
          <CheckRows rows={rows} />
        </DashboardCard>
        <DashboardCard label="Ink & Cost Estimate">
          <FactList
            facts={[
              ["Ink usage", "Not calculated"],
              ["Transfer paper", "Not configured"],
              ["Blank", "Not configured"],
              ["Machine time", "Not known · not reported by a printer"],
              ["Total cost", "Not known · usage not calculated"],
            ]}
          />
        </DashboardCard>
      </Dashboard>
      <StatusLine>
        <span>Printer: Not known (not asked yet)</span> <span>Sheet: A3 · temporary</span>{" "}
        <span>Usage: Not calculated</span>
      </StatusLine>
    </Studio>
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
