import { useEffect, useMemo, useRef, useState } from "react";
import { Modal } from "../../components/Modal";
import { hintOf, labelOf } from "../../actions/registry";
import { matchPalette } from "../../model/frame";
import { withModifier } from "../../model/platformText";
import { useApp } from "../../store/appStore";
import { useUi } from "../../store/uiStore";
import { actions } from "../../actions/actions";

const groupNames = ["Workspaces", "Commands"] as const;
const listId = "palette-results";
const optionId = (id: string) => `palette-option-${id.replace(/[^\w-]/g, "_")}`;

/** Keyboard access to every registered palette action: search, arrows, Enter. */
export function CommandPalette() {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  // Entries depend on these through their labels and hidden rules.
  const unit = useApp((s) => s.unit);
  const userMode = useApp((s) => s.userMode);
  const dockCollapsed = useUi((s) => s.dockCollapsed);
  const setPaletteOpen = useUi((s) => s.setPaletteOpen);
  const list = useRef<HTMLDivElement>(null);
  const entries = useMemo(
    () =>
      actions.paletteEntries().map((a) => ({
        id: a.id,
        label: labelOf(a),
        hint: hintOf(a),
        keywords: a.keywords ?? [],
        group: a.palette,
      })),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- labels and hidden rules read these
    [unit, userMode, dockCollapsed],
  );
  const matches = matchPalette(entries, query);
  const close = () => setPaletteOpen(false);
  const run = (id: string | undefined) => {
    if (!id) return;
    close();
    void actions.perform(id);
  };
  const groups = groupNames.map((g) => ({ name: g, items: matches.filter((m) => m.group === g) }));
  const order = groups.flatMap((g) => g.items);
  const current = Math.min(active, Math.max(0, order.length - 1));
  const activeEntry = order[current];

  // The highlighted entry stays in view while the arrows move it; search and footer do not scroll.
  useEffect(() => {
    if (!activeEntry) return;
    list.current?.querySelector(`#${optionId(activeEntry.id)}`)?.scrollIntoView({ block: "nearest" });
  }, [activeEntry]);

  return (
    <Modal label="Command palette" onClose={close} className="palette" initialFocus="input">
      <input
        type="text"
        role="combobox"
        className="palette__search"
        placeholder="Switch workspace or run a command…"
        aria-label="Switch workspace or run a command"
        aria-expanded={order.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={activeEntry ? optionId(activeEntry.id) : undefined}
        value={query}
        onChange={(e) => {
          setQuery(e.target.value);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            if (order.length === 0) return;
            const step = e.key === "ArrowDown" ? 1 : -1;
            setActive((current + step + order.length) % order.length);
          } else if (e.key === "Enter") {
            e.preventDefault();
            run(activeEntry?.id);
          }
        }}
      />
      <div ref={list} id={listId} className="palette__list" role="listbox" aria-label="Results">
        {order.length === 0 && <p className="muted">Nothing matches “{query.trim()}”.</p>}
        {groups
          .filter((g) => g.items.length)
          .map((g) => (
            <div key={g.name} role="group" aria-label={g.name}>
              <p className="palette__group" aria-hidden="true">
                {g.name}
              </p>
              {g.items.map((item) => {
                const index = order.indexOf(item);
                return (
                  <div
                    key={item.id}
                    id={optionId(item.id)}
                    role="option"
                    aria-selected={index === current}
                    className={`palette__item ${index === current ? "is-active" : ""}`}
                    onMouseMove={() => setActive(index)}
                    onClick={() => run(item.id)}
                  >
                    <span>{item.label}</span>
                    {item.hint && <span className="palette__hint">{item.hint}</span>}
                  </div>
                );
              })}
            </div>
          ))}
      </div>
      <footer className="palette__foot modal__foot">
        <span>↑ ↓ move</span>
        <span>↵ open</span>
        <span>{withModifier("K")} toggle</span>
      </footer>
    </Modal>
  );
}
