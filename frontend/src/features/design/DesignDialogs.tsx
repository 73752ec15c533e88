// The design canvas's two dialogs: the layout templates, and adding a measured shape (its kinds,
// fields remembered per kind while open, the first error, the hint and a preview of the outline).
import { useMemo, useState } from "react";
import { Modal } from "../../components/Modal";
import type { Area } from "../../model/design/operations";
import { writePathData } from "../../model/design/paths";
import type { ShapeKind, ShapeSpec } from "../../model/design/shapes";
import {
  parseShape,
  shapeDefaults,
  shapeFields,
  shapeHint,
  shapeKinds,
  shapeLabels,
  shapeOutline,
  shapeProblem,
} from "../../model/design/shapes";
import { layoutTemplates, previewSize, templatePreview } from "../../model/design/templates";

const placeholderCount = (id: string) =>
  layoutTemplates.find((t) => t.id === id)!.slots.filter((s) => s.kind === "image").length;

export function TemplatesDialog({
  noun,
  onChoose,
  onClose,
}: {
  noun: string;
  onChoose: (id: string) => void;
  onClose: () => void;
}) {
  return (
    <Modal label="Templates" onClose={onClose} className="design-dialog design-templates">
      <header className="design-dialog__head modal__head">
        <h2>Templates</h2>
        <button type="button" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </header>
      <ul className="design-templates__list">
        {layoutTemplates.map((t) => {
          const n = placeholderCount(t.id);
          return (
            <li key={t.id}>
              <button type="button" className="design-templates__card" onClick={() => onChoose(t.id)}>
                <svg
                  viewBox={`0 0 ${previewSize.width} ${previewSize.height}`}
                  width={60}
                  height={84}
                  aria-hidden="true"
                >
                  <rect
                    x={0}
                    y={0}
                    width={previewSize.width}
                    height={previewSize.height}
                    fill="#fff"
                    stroke="#9aa4b2"
                  />
                  {templatePreview(t).map((m, i) =>
                    m.kind === "image" ? (
                      <rect
                        key={i}
                        x={m.x}
                        y={m.y}
                        width={m.width}
                        height={m.height}
                        fill="none"
                        stroke="#6b7280"
                        strokeDasharray="4 3"
                      />
                    ) : (
                      <rect key={i} x={m.x} y={m.y} width={m.width} height={m.height} fill="#374151" />
                    ),
                  )}
                </svg>
                <span className="design-templates__name">{t.name}</span>
                <span className="design-templates__description">{t.description}</span>
                <span className="design-templates__fill">
                  {n === 0
                    ? "Text only — nothing to fill in."
                    : `${n} empty image ${n === 1 ? "placeholder" : "placeholders"} to fill.`}
                </span>
              </button>
            </li>
          );
        })}
      </ul>
      <p className="design-dialog__foot">
        Slot positions are fractions of the {noun}, so a template fits any size; the thumbnail is a nominal
        portrait area. Dashed boxes are empty image placeholders.
      </p>
    </Modal>
  );
}

type Texts = Record<ShapeKind, Record<string, string>>;

export function ShapeDialog({
  area,
  noun,
  colourHex,
  onAdd,
  onClose,
}: {
  area: Area;
  noun: string;
  /** The colour the new shape takes. */
  colourHex: string;
  /** Adds the shape; answers whether the design changed. */
  onAdd: (spec: ShapeSpec) => boolean;
  onClose: () => void;
}) {
  const [kind, setKind] = useState<ShapeKind>("rectangle");
  const [texts, setTexts] = useState<Texts>(() => {
    const d = shapeDefaults(area);
    return Object.fromEntries(
      shapeKinds.map((k) => [k, Object.fromEntries(Object.entries(d[k]).map(([f, v]) => [f, String(v)]))]),
    ) as Texts;
  });
  const parsed = parseShape(kind, texts[kind]);
  const error = parsed.ok ? shapeProblem(parsed.spec) : parsed.error;
  const spec = parsed.ok && error === null ? parsed.spec : null;
  // Keyed by the shape's values: each keystroke parses a new object, most often of the same shape.
  const shapeKey = spec ? JSON.stringify(spec) : null;
  const outline = useMemo(
    () => (shapeKey ? shapeOutline(JSON.parse(shapeKey) as ShapeSpec) : null),
    [shapeKey],
  );
  const submit = () => {
    if (spec && onAdd(spec)) onClose();
  };
  const pad = outline ? Math.max(outline.widthMm, outline.heightMm) * 0.08 : 0;
  return (
    <Modal label="Add a shape" onClose={onClose} className="design-dialog design-shape">
      <form
        onSubmit={(e) => {
          e.preventDefault();
          submit();
        }}
      >
        <header className="design-dialog__head">
          <h2>Add a shape</h2>
          <button type="button" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </header>
        <fieldset className="design-shape__kinds">
          <legend>Shape</legend>
          {shapeKinds.map((k) => (
            <label key={k}>
              <input
                type="radio"
                name="shape-kind"
                value={k}
                checked={kind === k}
                onChange={() => setKind(k)}
              />
              {shapeLabels[k]}
            </label>
          ))}
        </fieldset>
        <div className="design-shape__fields">
          {shapeFields[kind].map((f) => (
            <label key={f.key}>
              {f.label}
              {f.unit && ` (${f.unit})`}
              <input
                type="text"
                inputMode="decimal"
                value={texts[kind][f.key] ?? ""}
                onChange={(e) => setTexts((t) => ({ ...t, [kind]: { ...t[kind], [f.key]: e.target.value } }))}
              />
            </label>
          ))}
        </div>
        {spec && <p className="design-shape__hint">{shapeHint(spec, noun, colourHex)}</p>}
        {error && (
          <p className="design-shape__error" role="alert">
            {error}
          </p>
        )}
        {outline && (
          <svg
            className="design-shape__preview"
            viewBox={`${-pad} ${-pad} ${outline.widthMm + 2 * pad} ${outline.heightMm + 2 * pad}`}
            width={160}
            height={120}
            aria-hidden="true"
          >
            <path
              d={writePathData(outline.path)}
              fill={kind === "line" ? "none" : "#000"}
              stroke={kind === "line" ? "#000" : "none"}
              strokeWidth={spec?.kind === "line" ? spec.strokeWidthMm : 0}
            />
          </svg>
        )}
        <button type="submit" className="primary" disabled={!spec}>
          Add {shapeLabels[kind].toLowerCase()}
        </button>
      </form>
    </Modal>
  );
}
