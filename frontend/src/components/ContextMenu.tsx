import { useEffect, useLayoutEffect, useRef, useState } from "react";

export type MenuEntry =
  | { id: string; separator: true }
  | {
      id: string;
      label: string;
      disabledReason: string | null;
      checked?: boolean;
      danger?: boolean;
      /** A checkbox or radio item reports its state to assistive technology as well as with a tick. */
      role?: "menuitemcheckbox" | "menuitemradio";
    };

const margin = 8;

/** Where a menu of this size opens for a click at (x, y) in a window of this size. */
export function menuPosition(
  x: number,
  y: number,
  menu: { width: number; height: number },
  win: { width: number; height: number },
): { left: number; top: number; maxHeight: number | null } {
  const place = (at: number, size: number, room: number) =>
    at + size + margin <= room
      ? at
      : at - size >= margin
        ? at - size
        : Math.max(margin, room - size - margin);
  const left = place(x, menu.width, win.width);
  const top = place(y, menu.height, win.height);
  const maxHeight = menu.height > win.height ? win.height - top - margin : null;
  return { left, top, maxHeight };
}

/** A menu at a point: arrow keys walk the enabled items, a danger item needs a second press. */
export function ContextMenu({
  x,
  y,
  entries,
  label,
  onPick,
  onClose,
  closeOnFocusOut = false,
}: {
  x: number;
  y: number;
  entries: MenuEntry[];
  label: string;
  onPick: (id: string) => void;
  onClose: () => void;
  /** Close as soon as keyboard focus moves outside the menu (menus opened from a toolbar). */
  closeOnFocusOut?: boolean;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number; maxHeight: number | null } | null>(null);
  const [armed, setArmed] = useState<string | null>(null);
  const previous = useRef<Element | null>(document.activeElement);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setPos(
      menuPosition(x, y, el.getBoundingClientRect(), {
        width: window.innerWidth,
        height: window.innerHeight,
      }),
    );
  }, [x, y]);
  // Focus once placed: the menu stays hidden until then, and a hidden element takes no focus.
  const placed = pos !== null;
  useEffect(() => {
    if (placed) ref.current?.focus();
  }, [placed]);

  useEffect(() => {
    const back = previous.current;
    const outside = (e: PointerEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    window.addEventListener("pointerdown", outside, true);
    window.addEventListener("resize", onClose);
    window.addEventListener("blur", onClose);
    window.addEventListener("scroll", onClose, true);
    return () => {
      window.removeEventListener("pointerdown", outside, true);
      window.removeEventListener("resize", onClose);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("scroll", onClose, true);
      if (back instanceof HTMLElement) back.focus();
    };
  }, [onClose]);

  const items = () => [
    ...(ref.current?.querySelectorAll<HTMLButtonElement>("[role^=menuitem]:not([aria-disabled=true])") ?? []),
  ];
  const onKey = (e: React.KeyboardEvent) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const go = (i: number) => list[(i + list.length) % list.length]?.focus();
    if (e.key === "Escape") onClose();
    else if (e.key === "ArrowDown") go(at < 0 ? 0 : at + 1);
    else if (e.key === "ArrowUp") go(at < 0 ? -1 : at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(-1);
    else return;
    e.preventDefault();
  };
  const ticks = entries.some((e) => "checked" in e && e.checked !== undefined);

  return (
    <div
      ref={ref}
      role="menu"
      aria-label={label}
      tabIndex={-1}
      className="context-menu"
      onKeyDown={onKey}
      onBlur={(e) => {
        // Focus moving to nowhere is a press outside, which closes the menu already.
        const to = e.relatedTarget as Node | null;
        if (closeOnFocusOut && to && !ref.current?.contains(to)) onClose();
      }}
      style={{
        position: "fixed",
        left: pos?.left ?? x,
        top: pos?.top ?? y,
        visibility: pos ? "visible" : "hidden",
        maxHeight: pos?.maxHeight ?? undefined,
        overflowY: pos?.maxHeight ? "auto" : undefined,
        zIndex: 1000,
      }}
    >
      {entries.map((e) =>
        "separator" in e ? (
          <div key={e.id} role="separator" className="context-menu__separator" />
        ) : (
          <button
            key={e.id}
            type="button"
            role={e.role ?? "menuitem"}
            aria-checked={e.role ? !!e.checked : undefined}
            aria-disabled={e.disabledReason ? true : undefined}
            title={e.disabledReason ?? undefined}
            className={`context-menu__item ${e.danger ? "is-danger" : ""}`}
            onPointerEnter={() => armed !== e.id && setArmed(null)}
            onFocus={() => armed !== e.id && setArmed(null)}
            onClick={() => {
              if (e.disabledReason) return;
              if (e.danger && armed !== e.id) return setArmed(e.id);
              onClose();
              onPick(e.id);
            }}
          >
            {ticks && <span className="context-menu__tick">{e.checked ? "✓" : ""}</span>}
            {e.label}
            {armed === e.id ? " — press again" : ""}
          </button>
        ),
      )}
    </div>
  );
}
