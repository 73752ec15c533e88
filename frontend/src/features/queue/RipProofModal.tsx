// The RIP proof: what a job's RIP wrote, plane by plane, with the ink coverage it measured.
import { useState } from "react";
import type { InkRole, JobData, RipResultView } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { TabList } from "../../components/TabStrip";
import { inkRoles } from "../../model/jobSettings";
import { useApp } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { coveragePercent, stalenessLine } from "./proofText";

type Tab = "composite" | "white" | "color" | "artwork";

const tabs: { id: Tab; label: string; caption: [string, string] }[] = [
  {
    id: "composite",
    label: "Composite",
    caption: [
      "The artwork flattened over a flat swatch of the garment colour you chose, positioned as it will be placed.",
      "A POSITIONAL preview, not a colour proof. Nothing here is colour-managed, and the swatch is a colour name this app turned into three numbers — not a measurement of the garment in your hand.",
    ],
  },
  {
    id: "white",
    label: "White plane",
    caption: [
      "The white underbase as greyscale, after density, gamma, the alpha gate, black knockout and any choke or spread. Black means no white ink.",
      "Pre-halftone and not a film. It shows how much white is asked for, not the dots that will carry it.",
    ],
  },
  {
    id: "color",
    label: "Colour planes",
    caption: [
      "A naive CMYK→RGB inversion of the pre-halftone colour planes — roughly, where ink is asked for and how much.",
      "Not colour-managed and not a separation. It predicts coverage, not what any ink will look like once it is on fabric and cured.",
    ],
  },
  {
    id: "artwork",
    label: "Artwork",
    caption: [
      "The file as imported, untouched.",
      "Not ripped at all — this is the source, shown for comparison. Nothing in this app ever modifies it.",
    ],
  },
];

const swatch: Record<InkRole, string> = {
  CYAN: "#00a0e0",
  MAGENTA: "#e0007a",
  YELLOW: "#f5e000",
  BLACK: "#1a1a1a",
  WHITE: "#ffffff",
  WHITE2: "#f0f0f0",
  VARNISH: "#d8d0b0",
  UNASSIGNED: "#999999",
};
const roleName = (role: InkRole) => inkRoles.find((r) => r.role === role)?.name ?? role;

export type RipProofModalProps = { job: JobData; result: RipResultView; onClose: () => void };

export function RipProofModal({ job, result, onClose }: RipProofModalProps) {
  const [tab, setTab] = useState<Tab>("composite");
  const artwork = useApp((s) => s.artwork.find((a) => a.id === job.artworkId));
  const iccCount = useApp((s) => s.iccProfiles.length);
  const picture: Record<Tab, string | null | undefined> = {
    composite: result.previewComposite,
    white: result.previewWhite,
    color: result.previewColor,
    artwork: artwork?.previewPath || artwork?.thumbPath,
  };
  const shown = tabs.find((t) => t.id === tab)!;
  const path = picture[tab];
  const src = path ? assetUrl(path) : null;
  const totalMl = result.coverage.reduce((s, c) => s + c.estimatedMl, 0);
  const hasIcc = Boolean(job.settings.color?.cmykIccId);

  return (
    <Modal label={`RIP proof — ${job.name}`} onClose={onClose} className="rip-proof">
      <header>
        <h2>{job.name}</h2>
        <p>
          From the {result.dpi} dpi raster — {result.widthPx} × {result.heightPx} px
        </p>
        <p className={result.stale ? "biz-warning" : "muted"} data-testid="proof-staleness">
          {stalenessLine(result.stale, result.rippedAt)}
        </p>
      </header>
      <TabList label="Planes" tabs={tabs} selected={tab} onSelect={setTab} />
      <div role="tabpanel" aria-label={shown.label} className="rip-proof__stage">
        {src ? (
          <img src={src} alt={`${shown.label} of ${job.name}`} />
        ) : (
          <p className="muted">This plane was not written for this job.</p>
        )}
        <p>{shown.caption[0]}</p>
        <p className="muted">{shown.caption[1]}</p>
      </div>
      <section aria-label="Ink density & coverage">
        <h3>Ink density &amp; coverage</h3>
        <p className="muted">Calculated from this job’s pre-halftone raster.</p>
        <p>
          <strong>{totalMl.toFixed(2)} mL</strong> estimated per print
        </p>
        {result.coverage.length === 0 ? (
          <p className="muted">No channel coverage was recorded for this raster.</p>
        ) : (
          <ul className="rip-proof__channels">
            {result.coverage.map((c) => {
              const pct = coveragePercent(c);
              return (
                <li key={c.channel}>
                  <span className="rip-proof__swatch" style={{ background: swatch[c.channel] }} />
                  <span>{roleName(c.channel)}</span>
                  <meter min={0} max={100} value={pct} aria-label={`${roleName(c.channel)} coverage`} />
                  <span>{pct.toFixed(1)}%</span>
                  <span>{c.estimatedMl.toFixed(2)} mL</span>
                </li>
              );
            })}
          </ul>
        )}
        <p className="muted">
          Coverage is measured from the raster. Millilitres are an uncalibrated estimate based on
          vendor-claimed consumption, not a scale reading. Use completed-job records to calibrate quoting for
          your machine, ink and garment.
        </p>
      </section>
      <section aria-label="Notes" className="biz-note">
        {hasIcc ? (
          <>
            <p>This job is separated to CMYK through your configured ICC profile.</p>
            <p className="muted">
              RGB is transformed to CMYK by lcms2 against the selected output profile, then alpha-scaled,
              ink-density scaled and held to the total-ink limit. This is the accurate path.
            </p>
          </>
        ) : (
          <>
            <p className="biz-warning">Colour is separated, but with an UNCALIBRATED separation.</p>
            <p className="muted">
              With no CMYK output profile configured, the RIP falls back to a documented naive separation:
              invert RGB to CMY, then gray-component replacement. It produces plausible separations that are
              not matched to any real ink or substrate, so colours will be in the right area and not accurate.
            </p>
            <p>
              {iccCount === 0
                ? "No ICC profiles are installed at all. Import one for this printer and ink — your ink supplier usually provides it — then select it in Colour Management."
                : "Select one of the installed CMYK profiles in Colour Management."}
            </p>
          </>
        )}
        <p>
          Every plane here is PRE-HALFTONE. The printer receives one bit per dot; these are the
          continuous-tone planes the screening is computed from. This app has never shown you the dots
          themselves.
        </p>
        {tab !== "artwork" && (
          <p className="muted">
            Not sharper than the draft — both are downsampled to at most 1024 px on the long side. What
            differs is the raster underneath: the draft rips at 180 dpi, this one at {result.dpi}. Choke and
            spread are set in millimetres and applied as a pixel radius, and a radius that rounds to zero is
            not applied at all — so the draft can honestly show no choke on a job that has one.
          </p>
        )}
      </section>
      <footer className="biz-actions modal__foot">
        <span className="muted">Nothing in this window changes the job, re-rips it, or prints it.</span>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </footer>
    </Modal>
  );
}
