// "Contour cut line": the design rendered over the artboard, its opaque pixels traced at a chosen
// distance, and the line added as a layer that cuts and never prints.
import { useEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../../components/Modal";
import type { ContourOptions, Trace } from "../../model/contourTrace";
import {
  contourSummary,
  defaultContourOptions,
  nothingOpaque,
  reachesEdge,
  usedOptions,
} from "../../model/contourTrace";
import { errorText } from "../../model/errorText";
import { appStore, useApp } from "../../store/appStore";
import { addContourLine, contourAdded, contourColour, contourNote } from "./contourLine";
import { ContourClient } from "./contourClient";
import { alphaOfPng, contourDpi, flattenForCut } from "./pageFlatten";
import type { Session } from "./projects";

type Rendered = { url: string; alpha: Uint8Array; width: number; height: number };
type NumberField = "offsetMm" | "smoothingMm" | "minHoleMm2";

const fields: [NumberField, string, number, number | undefined, number | undefined][] = [
  ["offsetMm", "Distance from the art (mm)", 0.5, 0, 10],
  ["smoothingMm", "Smoothing (mm)", 0.05, 0.05, 1],
  ["minHoleMm2", "Fill holes smaller than (mm²)", 1, undefined, undefined],
];

/** A typed field applies when it reads as a finite number. */
const typedNumber = (text: string): number | null => {
  const v = Number(text);
  return text.trim() !== "" && Number.isFinite(v) ? v : null;
};

export function ContourDialog({ session, onClose }: { session: Session; onClose: () => void }) {
  const notify = useApp((s) => s.pushNotice);
  const setCanvas = useApp((s) => s.cutActions.setCanvas);
  const artboard = session.project.artboard;
  const [rendered, setRendered] = useState<Rendered | null>(null);
  const [renderError, setRenderError] = useState<string | null>(null);
  const [options, setOptions] = useState<ContourOptions>(defaultContourOptions);
  const [texts, setTexts] = useState<Record<NumberField, string>>({
    offsetMm: String(defaultContourOptions.offsetMm),
    smoothingMm: String(defaultContourOptions.smoothingMm),
    minHoleMm2: String(defaultContourOptions.minHoleMm2),
  });
  const [trace, setTrace] = useState<Trace | null>(null);
  const client = useRef<ContourClient | null>(null);
  useEffect(() => () => client.current?.dispose(), []);

  useEffect(() => {
    let live = true;
    let url: string | null = null;
    void (async () => {
      const flat = await flattenForCut(session.canvas.doc, artboard, contourDpi, appStore.getState().artwork);
      try {
        if (!flat.ok) throw new Error(flat.error);
        const a = await alphaOfPng(flat.png);
        url = URL.createObjectURL(new Blob([flat.png.slice()], { type: "image/png" }));
        if (live) setRendered({ url, ...a, width: a.width, height: a.height });
      } catch (error) {
        if (live) setRenderError(`The design could not be rendered: ${errorText(error)}`);
      }
    })();
    return () => {
      live = false;
      if (url) URL.revokeObjectURL(url);
    };
    // The picture is rendered once per opening of the dialog.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The trace reruns 200 ms after the last change, and a value past a field's range then shows as
  // the clamped value the trace used.
  useEffect(() => {
    if (!rendered) return;
    const timer = setTimeout(() => {
      const used = usedOptions(options);
      client.current ??= new ContourClient(
        { alpha: rendered.alpha, width: rendered.width, height: rendered.height, dpi: contourDpi },
        setTrace,
      );
      client.current.request(used);
      setTexts((t) => {
        const next = { ...t };
        for (const [name] of fields) {
          const typed = typedNumber(t[name]);
          if (typed !== null && typed !== used[name]) next[name] = String(used[name]);
        }
        return next;
      });
    }, 200);
    return () => clearTimeout(timer);
  }, [rendered, options]);

  const result = trace?.ok ? trace.result : null;
  const add = () => {
    if (!result) return;
    const live = appStore.getState().cut.session;
    if (!live || live.key !== session.key) return;
    const r = addContourLine(live.canvas, artboard, result);
    for (const refusal of r.refusals) notify("error", refusal.message);
    if (!r.changed) return;
    setCanvas(session.key, r.state);
    notify("success", contourAdded);
    onClose();
  };
  const view = useMemo(() => `0 0 ${artboard.widthMm} ${artboard.heightMm}`, [artboard]);

  return (
    <Modal label="Contour cut line" onClose={onClose} className="cut-contour">
      <h3>Contour cut line</h3>
      {!rendered && !renderError && <p role="status">Rendering the design…</p>}
      {renderError && <p role="alert">{renderError}</p>}
      {rendered && (
        <div className="cut-contour__preview" style={{ position: "relative", maxWidth: "32rem" }}>
          <img src={rendered.url} alt="The design as rendered for tracing" style={{ width: "100%" }} />
          <svg
            viewBox={view}
            style={{ position: "absolute", inset: 0, width: "100%", height: "100%" }}
            aria-label="Traced cut line"
            role="img"
          >
            {result && result.pathData && (
              <path
                d={result.pathData}
                fill="none"
                fillRule="evenodd"
                stroke={contourColour}
                strokeWidth={0.3}
              />
            )}
          </svg>
        </div>
      )}
      <div className="cut-contour__fields">
        {fields.map(([name, label, step, min, max]) => (
          <label key={name}>
            {label}{" "}
            <input
              type="number"
              step={step}
              min={min}
              max={max}
              value={texts[name]}
              disabled={name === "minHoleMm2" && options.ignoreHoles}
              onChange={(e) => {
                const text = e.target.value;
                setTexts((t) => ({ ...t, [name]: text }));
                const v = typedNumber(text);
                if (v !== null) setOptions((o) => ({ ...o, [name]: v }));
              }}
            />
          </label>
        ))}
        <label>
          <input
            type="checkbox"
            checked={options.ignoreHoles}
            onChange={(e) => setOptions((o) => ({ ...o, ignoreHoles: e.target.checked }))}
          />{" "}
          Ignore holes inside the design (cut the outside only)
        </label>
      </div>
      {trace && !trace.ok && <p role="alert">{trace.error}</p>}
      {result && (
        <div role="status" className="cut-contour__summary">
          {result.rings.length === 0 ? (
            <p>{nothingOpaque}</p>
          ) : (
            <p>{contourSummary(result, options.ignoreHoles, contourDpi)}</p>
          )}
          {result.touchesEdge && <p>{reachesEdge}</p>}
        </div>
      )}
      <p>{contourNote}</p>
      <div className="cut-records__actions modal__foot">
        <button type="button" className="button" onClick={onClose}>
          Close
        </button>
        <button
          type="button"
          className="button button--primary"
          disabled={!result || result.rings.length === 0}
          onClick={add}
        >
          Add cut line
        </button>
      </div>
    </Modal>
  );
}
