// The three questions the store asks while it prepares a send: improve a coarse photo first, which
// model a newly seen printer is, and which connected printer a queue should print on.
import { useState } from "react";
import { assetUrl } from "../../api/client";
import type { ArtworkRecord } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { errorText } from "../../model/errorText";
import { appStore, useApp } from "../../store/appStore";
import type { QualityAnswer, QualityPrompt } from "./printingSlice";

export function PrintPrompts() {
  return (
    <>
      <QualityPromptView />
      <PrinterModelPromptView />
      <PrinterSwapPromptView />
    </>
  );
}

const round = (n: number) => Math.round(n);

/** Lead and detail of the improve-before-printing question. */
export function qualityTexts(p: Pick<QualityPrompt, "plan">): { lead: string; detail: string } {
  const { plan } = p;
  const r = plan.report;
  const size =
    plan.targetWidthPx && plan.targetHeightPx
      ? `${plan.targetWidthPx} × ${plan.targetHeightPx} px`
      : "a larger size";
  return {
    lead: `This photo holds about ${round(r.effectiveDpi)} dpi at its print size (${round(r.placedWidthMm)} × ${round(r.placedHeightMm)} mm).`,
    detail:
      `Below 150 dpi a print starts to show its pixels. An upscaled copy (${size}, about ${round(plan.targetDpi)} dpi) smooths those edges — it cannot add detail the photo never had. Your original file is not changed either way.` +
      (plan.capped ? " The copy is limited by this app's memory ceiling, so it falls short of that." : ""),
  };
}

/** The centre of a picture at twice its fitted size, cropped by its frame. */
function ZoomedCentre({ path, label }: { path: string | null; label: string }) {
  const src = path ? assetUrl(path) : null;
  return (
    <div className="quality-compare__zoom">
      {src ? <img src={src} alt={label} /> : <span className="muted">{label}: no picture</span>}
    </div>
  );
}

function QualityPromptView() {
  const prompt = useApp((s) => s.qualityPrompt);
  const resolve = useApp((s) => s.resolveQualityPrompt);
  const [phase, setPhase] = useState<"offer" | "working" | "compare">("offer");
  const [copy, setCopy] = useState<ArtworkRecord | null>(null);
  if (!prompt) return null;
  const answer = (a: QualityAnswer) => {
    setPhase("offer");
    setCopy(null);
    resolve(a);
  };
  const { lead, detail } = qualityTexts(prompt);
  const target = round(prompt.plan.targetDpi);
  const upscale = async () => {
    setPhase("working");
    try {
      const made = await appStore
        .getState()
        .makeUpscaledCopy(prompt.artworkId, prompt.placedWidthMm, prompt.plan.targetDpi);
      setCopy(made);
      setPhase("compare");
    } catch (error) {
      appStore.getState().pushNotice("error", `The upscale failed: ${errorText(error)}`);
      setPhase("offer");
    }
  };
  const title = `Improve before printing? — ${prompt.artworkName}`;
  const r = prompt.plan.report;
  return (
    <Modal
      label={title}
      onClose={() => phase !== "working" && answer({ kind: "cancel" })}
      busy={phase === "working"}
      className="checklist-dialog"
    >
      <h2>{title}</h2>
      <p>{lead}</p>
      <p className="muted">{detail}</p>
      {phase === "working" && (
        <p role="status">Upscaling… the original is only read, and the copy is added to your library.</p>
      )}
      {phase === "compare" && copy && (
        <>
          <div className="quality-compare">
            <figure>
              <figcaption>
                Original — {r.sourceWidthPx} × {r.sourceHeightPx} px
              </figcaption>
              <ZoomedCentre path={prompt.originalSource} label="Centre of the original, enlarged" />
            </figure>
            <figure>
              <figcaption>
                Upscaled copy — {copy.widthPx} × {copy.heightPx} px
              </figcaption>
              <ZoomedCentre path={copy.sourcePath} label="Centre of the upscaled copy, enlarged" />
            </figure>
          </div>
          <p className="muted">
            On-screen preview of the centre, enlarged. Your screen smooths both images, so the difference on
            the garment is mainly in edges and text — not new detail.
          </p>
        </>
      )}
      <footer className="checklist-dialog__footer modal__foot">
        <button
          type="button"
          className="button"
          disabled={phase === "working"}
          onClick={() => answer({ kind: "cancel" })}
        >
          Cancel
        </button>
        {phase === "compare" && copy ? (
          <>
            <button type="button" className="button" onClick={() => answer({ kind: "original" })}>
              Print the original
            </button>
            <button
              type="button"
              className="button button--primary"
              onClick={() => answer({ kind: "upscaled", artworkId: copy.id, fileName: copy.fileName })}
            >
              Print the upscaled copy
            </button>
          </>
        ) : (
          <>
            <button
              type="button"
              className="button"
              disabled={phase === "working"}
              onClick={() => answer({ kind: "original" })}
            >
              Print as it is
            </button>
            <button
              type="button"
              className="button button--primary"
              disabled={phase === "working"}
              onClick={() => void upscale()}
            >
              Upscale to about {target} dpi
            </button>
          </>
        )}
      </footer>
    </Modal>
  );
}

function PrinterModelPromptView() {
  const prompt = useApp((s) => s.printerModelPrompt);
  const resolve = useApp((s) => s.resolvePrinterModelPrompt);
  if (!prompt) return null;
  return (
    <Modal label="Which printer is this?" onClose={() => resolve(null)} className="checklist-dialog">
      <h2>Which printer is this?</h2>
      <p>
        A printer Quorvex has not used before is connected (serial{" "}
        <span className="figure">{prompt.serial}</span>). Pick its model so the right inks are sent. You are
        asked once; it is remembered for this printer.
      </p>
      <ul className="prompt-choices">
        {prompt.choices.map((c) => (
          <li key={c.mode}>
            <button type="button" className="button" onClick={() => resolve(c.mode)}>
              {c.label} — {c.white ? "has white ink" : "CMYK only, no white"}{" "}
              <span aria-hidden="true">›</span>
            </button>
          </li>
        ))}
      </ul>
      <footer className="checklist-dialog__footer modal__foot">
        <button type="button" className="button" onClick={() => resolve(null)}>
          Cancel
        </button>
      </footer>
    </Modal>
  );
}

/** The swap question's texts: the sub-title, the waiting-jobs note (or null) and each choice's label. */
export function swapTexts(p: {
  queue: string;
  fromSerial: string;
  candidates: { serial: string; model?: string | null }[];
  waiting: unknown[];
}) {
  const n = p.waiting.length;
  const one = n === 1;
  return {
    lead:
      `Queue "${p.queue}" is set up for the printer with serial ${p.fromSerial}, which is not connected. ` +
      (p.candidates.length > 1
        ? `${p.candidates.length} printers of the same model are connected. Pick the one to print on.`
        : "Another printer of the same model is connected."),
    waiting:
      n === 0
        ? null
        : `${n} earlier ${one ? "job is" : "jobs are"} still waiting for the old printer. Switching clears ${one ? "it" : "them"}. ${one ? "It was" : "They were"} made for that printer, which may have different inks, so send again from Quorvex if you still need ${one ? "it" : "them"}.`,
    choices: p.candidates.map(
      (c) => `${n ? "Clear and use " : "Use "}${c.model || "the printer"} (serial ${c.serial})`,
    ),
  };
}

function PrinterSwapPromptView() {
  const prompt = useApp((s) => s.printerSwapPrompt);
  const resolve = useApp((s) => s.resolvePrinterSwapPrompt);
  if (!prompt) return null;
  const t = swapTexts(prompt);
  return (
    <Modal label="Which printer?" onClose={() => resolve(null)} className="checklist-dialog">
      <h2>Which printer?</h2>
      <p>{t.lead}</p>
      {t.waiting && (
        <>
          <p>{t.waiting}</p>
          <ul>
            {prompt.waiting.map((w) => (
              <li key={w.id}>
                {w.id} — sent {w.submitted}
              </li>
            ))}
          </ul>
        </>
      )}
      <ul className="prompt-choices">
        {prompt.candidates.map((c, i) => (
          <li key={c.serial}>
            <button type="button" className="button" onClick={() => resolve(c.serial)}>
              {t.choices[i]}
            </button>
          </li>
        ))}
      </ul>
      <footer className="checklist-dialog__footer modal__foot">
        <button type="button" className="button" onClick={() => resolve(null)}>
          Cancel
        </button>
      </footer>
    </Modal>
  );
}
