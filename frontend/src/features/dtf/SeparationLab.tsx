// The separation lab: a live preview of the shirt colour knocked out of the artwork on a copy of at
// most 1800 pixels, and the full-size result saved as a new transparent artwork or downloaded.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { Modal } from "../../components/Modal";
import { errorText } from "../../model/errorText";
import { appStore } from "../../store/appStore";
import { assetUrl } from "../../store/platform";
import { useFilmTools } from "../print";
import { baseName, labSourceFile } from "./dtfModel";
import { separateInWorker } from "./fullSize";
import type { DotShape, SeparationSettings, ShirtPreset } from "./separation";
import { defaultSeparation, dotShapes, previewScale, separate, shirtPresets, withPreset } from "./separation";

type PreviewMode = "ORIGINAL" | "SEPARATION" | "MASK" | "SPLIT";
const previewModes: { mode: PreviewMode; label: string }[] = [
  { mode: "ORIGINAL", label: "Original" },
  { mode: "SEPARATION", label: "Separation" },
  { mode: "MASK", label: "Mask" },
  { mode: "SPLIT", label: "Split" },
];

export const decodeFailure = "The separation preview could not decode this artwork.";

type Source = { blob: Blob; preview: ImageData };

/** Fetches the artwork's original file (else its preview) and makes the scaled preview copy. */
async function loadSource(art: ArtworkRecord): Promise<Source> {
  const path = labSourceFile(art);
  if (!path) throw new Error("no file");
  const response = await fetch(assetUrl(path));
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  const blob = await response.blob();
  const bitmap = await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  const scale = previewScale(bitmap.width, bitmap.height);
  const w = Math.max(1, Math.round(bitmap.width * scale));
  const h = Math.max(1, Math.round(bitmap.height * scale));
  const canvas = document.createElement("canvas");
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext("2d", { willReadFrequently: true })!;
  ctx.drawImage(bitmap, 0, 0, w, h);
  bitmap.close();
  return { blob, preview: ctx.getImageData(0, 0, w, h) };
}

function pictureOf(mode: PreviewMode, src: ImageData, sep: Uint8ClampedArray<ArrayBuffer>): ImageData {
  if (mode === "ORIGINAL") return src;
  if (mode === "SEPARATION") return new ImageData(sep, src.width, src.height);
  const out = new Uint8ClampedArray(sep.length);
  if (mode === "MASK") {
    for (let i = 0; i < sep.length; i += 4) {
      const a = sep[i + 3]!;
      out[i] = out[i + 1] = out[i + 2] = a;
      out[i + 3] = 255;
    }
  } else {
    const half = Math.floor(src.width / 2) * 4;
    const row = src.width * 4;
    for (let y = 0; y < src.height; y++) {
      const at = y * row;
      out.set(src.data.subarray(at, at + half), at);
      out.set(sep.subarray(at + half, at + row), at + half);
    }
  }
  return new ImageData(out, src.width, src.height);
}

function Range({
  label,
  value,
  min,
  max,
  step = 1,
  suffix = "",
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  suffix?: string;
  onChange: (v: number) => void;
}) {
  return (
    <label className="dtf-slider">
      <span>
        {label}{" "}
        <output>
          {Number.isInteger(step) ? value : value.toFixed(2)}
          {suffix}
        </output>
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

export function SeparationLab({ artwork, onClose }: { artwork: ArtworkRecord; onClose: () => void }) {
  const [settings, setSettings] = useState<SeparationSettings>(defaultSeparation);
  const [preset, setPreset] = useState<ShirtPreset>("BLACK");
  const [shirt, setShirt] = useState(shirtPresets.BLACK.background);
  const [mode, setMode] = useState<PreviewMode>("SEPARATION");
  const [source, setSource] = useState<Source | null>(null);
  const [busy, setBusy] = useState<null | "save" | "download">(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const name = baseName(artwork.fileName);
  const dpi = artwork.dpiX > 0 ? artwork.dpiX : 300;

  useEffect(() => {
    let live = true;
    loadSource(artwork).then(
      (s) => live && setSource(s),
      () => live && appStore.getState().pushNotice("error", decodeFailure),
    );
    return () => {
      live = false;
    };
  }, [artwork]);

  // The preview's cells are sized by its own resolution, so its dots are the saved copy's dots.
  const separated = useMemo(() => {
    if (!source) return null;
    const out = new Uint8ClampedArray(source.preview.data.length);
    const scale = source.preview.width / artwork.widthPx;
    separate(source.preview.data, out, source.preview.width, settings, dpi * scale);
    return out;
  }, [source, settings, dpi, artwork.widthPx]);

  useEffect(() => {
    const c = canvas.current;
    if (!c || !source || !separated) return;
    c.width = source.preview.width;
    c.height = source.preview.height;
    c.getContext("2d")?.putImageData(pictureOf(mode, source.preview, separated), 0, 0);
  }, [source, separated, mode]);

  const change = (p: Partial<SeparationSettings>) => setSettings((s) => ({ ...s, ...p }));
  const choosePreset = (p: ShirtPreset) => {
    setPreset(p);
    setShirt(shirtPresets[p].background);
    setSettings((s) => withPreset(s, p));
  };

  const fullSize = async (): Promise<Uint8Array<ArrayBuffer> | string> => {
    if (!source) return decodeFailure;
    const reply = await separateInWorker({ source: source.blob, settings, dpi });
    return reply.kind === "done" ? new Uint8Array(reply.png) : reply.message;
  };

  const save = async () => {
    setBusy("save");
    const store = appStore.getState();
    try {
      const png = await fullSize();
      if (typeof png === "string") throw new Error(png);
      const record = await appStore.getState().importPicture(png, `${name} separated`, dpi);
      store.pushNotice(
        "success",
        `“${record.fileName}” was added as a new transparent artwork. The original is unchanged.`,
      );
      onClose();
    } catch (error) {
      store.pushNotice("error", `Could not save the separated artwork: ${errorText(error)}`);
      setBusy(null);
    }
  };

  const download = async () => {
    setBusy("download");
    const png = await fullSize();
    setBusy(null);
    if (typeof png === "string") {
      appStore.getState().pushNotice("error", `Could not make the transparent PNG: ${png}`);
      return;
    }
    const url = URL.createObjectURL(new Blob([png], { type: "image/png" }));
    const a = document.createElement("a");
    a.href = url;
    a.download = `${name}-separated.png`;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  };

  const sendToGang = () => {
    onClose();
    useFilmTools.getState().setOpen(true, false);
  };

  return (
    <Modal label="DTF separation workbench" onClose={onClose} busy={busy !== null} className="dtf-lab">
      <header className="dtf-lab__head modal__head">
        <div>
          <small>DTF / DTG SEPARATION LAB</small>
          <h2>{name}</h2>
        </div>
        <button type="button" aria-label="Close" onClick={onClose} disabled={busy !== null}>
          ×
        </button>
      </header>
      <p className="muted">Live preview is an artwork-preparation guide, not a calibrated press proof.</p>
      <div className="dtf-lab__main">
        <div className="dtf-lab__preview">
          <div role="group" aria-label="Preview mode" className="segmented">
            {previewModes.map((m) => (
              <button
                key={m.mode}
                type="button"
                aria-pressed={mode === m.mode}
                onClick={() => setMode(m.mode)}
              >
                {m.label}
              </button>
            ))}
          </div>
          <div className="dtf-lab__stage" style={{ background: shirt }}>
            {source ? (
              <canvas ref={canvas} aria-label={`${name}, ${mode.toLowerCase()} preview`} />
            ) : (
              <p className="muted" role="status">
                Loading the artwork…
              </p>
            )}
            {mode === "SPLIT" && source && (
              <>
                <span className="dtf-lab__label is-left">ORIGINAL</span>
                <span className="dtf-lab__label is-right">SEPARATION</span>
              </>
            )}
          </div>
          <p className="dtf-lab__facts">
            <span>
              {artwork.widthPx} × {artwork.heightPx} px
            </span>
            <span>{artwork.dpiAssumed ? "DPI assumed" : `${Math.round(artwork.dpiX)} DPI`}</span>
            <span>
              {settings.halftone
                ? `${settings.lpi} LPI · ${settings.angle}° · ${settings.dotShape.toLowerCase()}`
                : "Halftone off"}
            </span>
          </p>
        </div>
        <div className="dtf-lab__controls">
          <div role="group" aria-label="Shirt" className="segmented">
            {(Object.keys(shirtPresets) as ShirtPreset[]).map((p) => (
              <button key={p} type="button" aria-pressed={preset === p} onClick={() => choosePreset(p)}>
                {shirtPresets[p].label}
              </button>
            ))}
          </div>
          <label>
            Shirt colour{" "}
            <input
              type="color"
              value={shirt}
              onChange={(e) => {
                setPreset("COLOR");
                setShirt(e.target.value);
                change({ knockoutHex: e.target.value });
              }}
            />
          </label>
          <label className="dtf-check">
            <input
              type="checkbox"
              checked={settings.knockout}
              onChange={(e) => change({ knockout: e.target.checked })}
            />
            Knock out the shirt colour ({settings.knockoutHex})
          </label>
          <Range
            label="Tolerance"
            value={settings.tolerance}
            min={0}
            max={60}
            onChange={(v) => change({ tolerance: v })}
          />
          <Range
            label="Haze cleanup"
            value={settings.hazeCleanup}
            min={0}
            max={100}
            suffix=" %"
            onChange={(v) => change({ hazeCleanup: v })}
          />
          <Range
            label="Black point"
            value={settings.blackPoint}
            min={0}
            max={120}
            onChange={(v) => change({ blackPoint: v })}
          />
          <Range
            label="White point"
            value={settings.whitePoint}
            min={135}
            max={255}
            onChange={(v) => change({ whitePoint: v })}
          />
          <Range
            label="Gamma"
            value={settings.gamma}
            min={0.2}
            max={3}
            step={0.05}
            onChange={(v) => change({ gamma: v })}
          />
          <Range
            label="Hue"
            value={settings.hue}
            min={-180}
            max={180}
            suffix="°"
            onChange={(v) => change({ hue: v })}
          />
          <Range
            label="Saturation"
            value={settings.saturation}
            min={0}
            max={200}
            suffix=" %"
            onChange={(v) => change({ saturation: v })}
          />
          <Range
            label="Lightness"
            value={settings.lightness}
            min={-50}
            max={50}
            suffix=" %"
            onChange={(v) => change({ lightness: v })}
          />
          <label className="dtf-check">
            <input
              type="checkbox"
              checked={settings.halftone}
              onChange={(e) => change({ halftone: e.target.checked })}
            />
            Halftone
          </label>
          <Range
            label="Line screen"
            value={settings.lpi}
            min={15}
            max={55}
            suffix=" lpi"
            onChange={(v) => change({ lpi: v })}
          />
          <Range
            label="Screen angle"
            value={settings.angle}
            min={0}
            max={90}
            step={0.5}
            suffix="°"
            onChange={(v) => change({ angle: v })}
          />
          <label>
            Dot shape{" "}
            <select
              value={settings.dotShape}
              onChange={(e) => change({ dotShape: e.target.value as DotShape })}
            >
              {dotShapes.map((d) => (
                <option key={d} value={d}>
                  {d.charAt(0) + d.slice(1).toLowerCase()}
                </option>
              ))}
            </select>
          </label>
        </div>
      </div>
      <footer className="dtf-lab__foot modal__foot">
        <button
          type="button"
          onClick={() => {
            setSettings(defaultSeparation);
            setPreset("BLACK");
            setShirt(shirtPresets.BLACK.background);
          }}
        >
          Reset
        </button>
        <button type="button" onClick={sendToGang}>
          Send current artwork to Gang Sheet
        </button>
        <button type="button" disabled={!source || busy !== null} onClick={() => void download()}>
          {busy === "download" ? "Preparing…" : "Download transparent PNG"}
        </button>
        <button
          type="button"
          className="primary"
          disabled={!source || busy !== null}
          onClick={() => void save()}
        >
          {busy === "save" ? "Saving…" : "Save separated copy"}
        </button>
      </footer>
    </Modal>
  );
}
