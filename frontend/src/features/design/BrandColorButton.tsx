// The brand colour library's button and popover: the design's own colours, saving the colour in
// use under a name, and the saved colours to use again or delete.
import { useState } from "react";
import { Modal } from "../../components/Modal";
import type { BrandColor } from "../../model/design/brandColors";
import { readBrandColors, saveBrandColor, writeBrandColors } from "../../model/design/brandColors";

export function BrandColorButton({
  label,
  current,
  documentColors,
  onUse,
}: {
  label: string;
  /** The colour in use, offered for saving. */
  current: string;
  documentColors: readonly string[];
  onUse: (hex: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const [list, setList] = useState<BrandColor[]>(() => readBrandColors());
  const [name, setName] = useState("");
  const keep = (next: BrandColor[]) => {
    setList(next);
    writeBrandColors(next);
  };
  const save = () => {
    const r = saveBrandColor(list, name, current);
    if (!r.ok) return;
    keep(r.list);
    if (r.changed) setName("");
  };
  const use = (hex: string) => {
    onUse(hex);
    setOpen(false);
  };
  return (
    <span className="brand-colors">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        {label}
        {list.length > 0 && ` (${list.length})`}
      </button>
      {open && (
        <Modal
          modeless
          className="brand-colors__popover"
          label="Brand color library"
          onClose={() => setOpen(false)}
        >
          <header className="design-panel__head">
            <strong>Brand color library</strong>
            <button type="button" aria-label="Close" onClick={() => setOpen(false)}>
              ×
            </button>
          </header>
          <p>Save approved colors once, then reuse their exact hex values across designs.</p>
          {documentColors.length > 0 && (
            <div role="group" aria-label="In this design">
              <span>In this design</span>
              {documentColors.map((c) => (
                <button
                  key={c}
                  type="button"
                  className="brush-controls__swatch"
                  style={{ background: c }}
                  aria-label={`Use ${c}`}
                  title={c}
                  onClick={() => use(c)}
                />
              ))}
            </div>
          )}
          <div className="brand-colors__save">
            <span className="brush-controls__swatch" style={{ background: current }} aria-hidden="true" />
            <input
              type="text"
              aria-label="Brand color name"
              maxLength={40}
              value={name}
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") save();
              }}
            />
            <button type="button" disabled={name.trim() === ""} onClick={save}>
              Save current
            </button>
          </div>
          {list.length === 0 ? (
            <p>No brand colors saved yet.</p>
          ) : (
            <ul className="brand-colors__list">
              {list.map((c) => (
                <li key={c.id}>
                  <button type="button" onClick={() => use(c.hex)}>
                    <span
                      className="brush-controls__swatch"
                      style={{ background: c.hex }}
                      aria-hidden="true"
                    />
                    {c.name} <code>{c.hex}</code>
                  </button>
                  <button
                    type="button"
                    aria-label={`Delete ${c.name}`}
                    onClick={() => keep(list.filter((x) => x.id !== c.id))}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </Modal>
      )}
    </span>
  );
}
