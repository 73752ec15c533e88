// The text editor of the side panel: the words, the font (built-in families, the installed system
// families, or another installed family by name), size with "Fit to box", weight, italic,
// alignment, colour, line height, letter spacing, and what the laid-out text measures against its
// box. Typing in "Content" is one undo step until the field loses focus or another edit comes
// between; a colour well's drag is one step from its first colour to its release.
import { useEffect, useRef, useState } from "react";
import type { MutableRefObject } from "react";
import type { DesignState, TextLayer, TextStyle } from "../../model/design/document";
import { textStyleOf } from "../../model/design/document";
import { builtInFonts, systemFonts } from "../../model/design/fonts";
import { updateLayer } from "../../model/design/operations";
import { readColourField } from "../../model/design/numberField";
import type { TypingRun } from "../../model/design/properties";
import { typeInto, typingKey } from "../../model/design/properties";
import type { Measurer } from "../../model/design/textLayout";
import { autoFitText, layoutText } from "../../model/design/textLayout";
import { beginGesture, endGesture } from "../../model/design/history";
import { BrandColorButton } from "./BrandColorButton";
import type { PanelStore } from "./LayerProperties";
import { NumberField } from "./LayerProperties";
import { fontIsInstalled } from "./pageFonts";

const otherFont = "\u0000other";

export const notInstalledText = (name: string) =>
  `“${name}” is not installed on this computer. Install it (its Debian package, or the font file in ~/.local/share/fonts), then try again.`;

const one = (v: number) => v.toFixed(1);

/** The metrics line and, when the text does not fit, the sentence saying so. */
export function textMetrics(m: Measurer, layer: TextLayer): { line: string; overflow: string | null } {
  const box = { widthMm: layer.placement.widthMm, heightMm: layer.placement.heightMm };
  const l = layoutText(m, layer.text, textStyleOf(layer), box);
  const n = l.lines.length;
  const w = l.metrics?.widthMm ?? 0;
  const h = l.metrics?.heightMm ?? 0;
  const line = `${n} ${n === 1 ? "line" : "lines"} · ${one(w)} × ${one(h)} mm in a ${one(box.widthMm)} × ${one(box.heightMm)} mm box`;
  const over = w - box.widthMm > 1e-6 || h - box.heightMm > 1e-6;
  return {
    line,
    overflow: over ? "Text is larger than its box. Fit to box, or resize the box on the canvas." : null,
  };
}

/**
 * A colour well whose drag through the picker is one undo step: the first colour starts a
 * gesture, the picker's close (its change event) or leaving the well ends it.
 */
export function ColourWell({
  label,
  value,
  disabled,
  store,
  onColour,
}: {
  label: string;
  value: string;
  disabled?: boolean;
  store: PanelStore;
  onColour: (s: DesignState, hex: string) => DesignState;
}) {
  const ref = useRef<HTMLInputElement>(null);
  const active = useRef(false);
  const storeRef = useRef(store);
  storeRef.current = store;
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const end = () => {
      if (!active.current) return;
      active.current = false;
      storeRef.current.set(endGesture(storeRef.current.get()));
    };
    el.addEventListener("change", end);
    el.addEventListener("blur", end);
    return () => {
      el.removeEventListener("change", end);
      el.removeEventListener("blur", end);
      end();
    };
  }, []);
  return (
    <input
      ref={ref}
      type="color"
      aria-label={label}
      disabled={disabled}
      value={value}
      onChange={(e) => {
        const s = store.get();
        if (!active.current) {
          active.current = true;
          store.set(onColour(beginGesture(s), e.target.value));
        } else store.set(onColour(s, e.target.value));
      }}
    />
  );
}

/** A "#rrggbb" field: Enter or leaving applies a valid colour, Escape restores. */
export function HexField({
  label,
  value,
  disabled,
  onColour,
}: {
  label: string;
  value: string;
  disabled?: boolean;
  onColour: (hex: string) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const text = draft ?? value;
  const settle = () => {
    if (draft === null) return;
    const hex = readColourField(draft);
    if (hex === null) return;
    setDraft(null);
    if (hex !== value) onColour(hex);
  };
  return (
    <input
      type="text"
      aria-label={label}
      placeholder="#101010"
      disabled={disabled}
      value={text}
      aria-invalid={!/^#[0-9a-fA-F]{6}$/.test(text)}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={settle}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") settle();
        else if (e.key === "Escape") setDraft(null);
      }}
    />
  );
}

/**
 * The canvas's requests for the text field: `asked` counts them, `served` is the last one an editor
 * has taken. It lives in the canvas because each text layer's editor is a new one.
 */
export type FocusRequest = { asked: number; served: MutableRefObject<number> };

export function TextEditor({
  layer,
  locked,
  store,
  measurer,
  documentColors,
  focusRequest,
}: {
  layer: TextLayer;
  locked: boolean;
  store: PanelStore;
  measurer: Measurer;
  documentColors: readonly string[];
  /** The canvas's requests for the text field (a click on the selected text, "Edit text", "Add text"). */
  focusRequest: FocusRequest;
}) {
  const style = textStyleOf(layer);
  const run = useRef<TypingRun>(null);
  const content = useRef<HTMLTextAreaElement>(null);
  const [other, setOther] = useState<string | null>(null);
  const [fontError, setFontError] = useState<string | null>(null);
  const { asked, served } = focusRequest;
  useEffect(() => {
    // Only a request not served yet: the editor also mounts when an undo or redo selects a text
    // layer, and taking the focus then would hand the next Ctrl+Z to the field's own undo.
    if (asked <= served.current) return;
    served.current = asked;
    content.current?.focus();
  }, [asked, served]);
  const setStyle = (p: Partial<TextStyle>) => store.apply(updateLayer(store.get(), layer.id, { style: p }));
  const installed = systemFonts.filter(fontIsInstalled);
  const known =
    builtInFonts.some((f) => f.family === style.fontFamily) || installed.some((f) => f === style.fontFamily);
  const applyOther = () => {
    const name = (other ?? "").trim();
    if (name === "" || !fontIsInstalled(name)) {
      setFontError(notInstalledText(name));
      return;
    }
    setOther(null);
    setFontError(null);
    setStyle({ fontFamily: name });
  };
  const metrics = textMetrics(measurer, layer);
  const bold = style.weight >= 700;
  return (
    <section aria-labelledby="design-panel-text" className="design-props">
      <header className="design-panel__head">
        <h3 id="design-panel-text">Text</h3>
      </header>
      {locked && <p className="design-panel__note">This object is locked. Unlock it to edit.</p>}
      <fieldset disabled={locked} className="design-props__fields">
        <label className="design-field design-field--wide">
          <span>Content</span>
          <textarea
            ref={content}
            rows={3}
            value={layer.text}
            onKeyDown={(e) => e.stopPropagation()}
            onChange={(e) => {
              const s = store.get();
              const next = updateLayer(s, layer.id, { text: e.target.value });
              if (!next.changed) return;
              const r = typeInto(s, next.state.doc, typingKey(layer, "content"), run.current);
              run.current = r.run;
              store.set(r.state);
            }}
            onBlur={() => (run.current = null)}
          />
        </label>
        <label className="design-field">
          <span>Font</span>
          <select
            value={other !== null ? otherFont : style.fontFamily}
            onChange={(e) => {
              if (e.target.value === otherFont) {
                setOther("");
                setFontError(null);
              } else setStyle({ fontFamily: e.target.value });
            }}
          >
            {!known && <option value={style.fontFamily}>{style.fontFamily}</option>}
            <optgroup label="Stylish — included with Quorvex">
              {builtInFonts.map((f) => (
                <option key={f.family} value={f.family}>
                  {f.family} · {f.category}
                </option>
              ))}
            </optgroup>
            <optgroup label="Installed on this computer">
              {installed.map((f) => (
                <option key={f} value={f}>
                  {f}
                </option>
              ))}
            </optgroup>
            <option value={otherFont}>Other font installed on this computer…</option>
          </select>
        </label>
        {other !== null && (
          <div className="design-props__row">
            <input
              type="text"
              aria-label="Font name"
              placeholder="Font name, as fc-list shows it"
              autoFocus
              value={other}
              onChange={(e) => setOther(e.target.value)}
              onKeyDown={(e) => {
                e.stopPropagation();
                if (e.key === "Enter") applyOther();
              }}
            />
            <button type="button" onClick={applyOther}>
              Use
            </button>
            <button
              type="button"
              onClick={() => {
                setOther(null);
                setFontError(null);
              }}
            >
              Cancel
            </button>
          </div>
        )}
        {fontError && (
          <p className="design-panel__error" role="alert">
            {fontError}
          </p>
        )}
        <div className="design-props__row">
          <NumberField
            label="Size"
            value={style.fontSizeMm}
            range={{ min: 0.5, max: 1000 }}
            step={0.5}
            decimals={2}
            suffix="mm"
            onValue={(v) => setStyle({ fontSizeMm: v })}
          />
          <button
            type="button"
            disabled={layer.text === ""}
            onClick={() =>
              setStyle({
                fontSizeMm: autoFitText(measurer, layer.text, style, {
                  widthMm: layer.placement.widthMm,
                  heightMm: layer.placement.heightMm,
                }).sizeMm,
              })
            }
          >
            Fit to box
          </button>
        </div>
        <div className="design-props__row">
          <button
            type="button"
            aria-pressed={bold}
            aria-label="Bold"
            onClick={() => setStyle({ weight: bold ? 400 : 700 })}
          >
            <b>B</b>
          </button>
          <button
            type="button"
            aria-pressed={style.italic}
            aria-label="Italic"
            onClick={() => setStyle({ italic: !style.italic })}
          >
            <i>I</i>
          </button>
          {(
            [
              ["left", "Align left", "⯇"],
              ["center", "Align centre", "≡"],
              ["right", "Align right", "⯈"],
            ] as const
          ).map(([align, name, mark]) => (
            <button
              key={align}
              type="button"
              aria-label={name}
              title={name}
              aria-pressed={style.align === align}
              onClick={() => setStyle({ align })}
            >
              {mark}
            </button>
          ))}
        </div>
        <div className="design-props__row">
          <span>Colour</span>
          <ColourWell
            label="Text colour"
            value={style.colorHex}
            store={store}
            onColour={(s, hex) => updateLayer(s, layer.id, { style: { colorHex: hex } }).state}
          />
          <HexField
            label="Text colour hex"
            value={style.colorHex}
            onColour={(hex) => setStyle({ colorHex: hex })}
          />
          <BrandColorButton
            label="Use brand color"
            current={style.colorHex}
            documentColors={documentColors}
            onUse={(hex) => setStyle({ colorHex: hex })}
          />
        </div>
        <NumberField
          label="Line height"
          value={style.lineHeight}
          range={{ min: 0.5, max: 4 }}
          step={0.05}
          decimals={2}
          suffix="×"
          onValue={(v) => setStyle({ lineHeight: v })}
        />
        <NumberField
          label="Letter spacing"
          value={style.letterSpacingMm}
          range={{ min: -20, max: 50 }}
          step={0.1}
          decimals={1}
          suffix="mm"
          onValue={(v) => setStyle({ letterSpacingMm: v })}
        />
      </fieldset>
      <p className="design-text__metrics">{metrics.line}</p>
      {metrics.overflow && <p className="design-panel__warning">{metrics.overflow}</p>}
    </section>
  );
}
