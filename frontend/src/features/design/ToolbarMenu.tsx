// A toolbar menu: opens on click with its first enabled item focused; Up, Down, Home and End move
// focus (wrapping); Escape closes it and gives focus back to its button; a press outside or a
// choice closes it. Sections carry headings; radio items tick the current one.
import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";

export type ToolbarMenuItem = {
  id: string;
  label: string;
  title?: string;
  disabled?: boolean;
  checked?: boolean;
};
export type ToolbarMenuSection = { heading?: string; items: ToolbarMenuItem[] };

export function ToolbarMenu({
  label,
  title,
  disabled,
  sections,
  radio = false,
  onPick,
  className,
}: {
  label: ReactNode;
  title?: string;
  disabled?: boolean;
  sections: ToolbarMenuSection[];
  radio?: boolean;
  onPick: (id: string) => void;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  const items = () => [
    ...(menu.current?.querySelectorAll<HTMLButtonElement>("[role^=menuitem]:not(:disabled)") ?? []),
  ];

  useEffect(() => {
    if (!open) return;
    items()[0]?.focus();
    const outside = (e: PointerEvent) => {
      const t = e.target as Node;
      if (!menu.current?.contains(t) && !button.current?.contains(t)) setOpen(false);
    };
    window.addEventListener("pointerdown", outside, true);
    return () => window.removeEventListener("pointerdown", outside, true);
  }, [open]);

  const onKeyDown = (e: React.KeyboardEvent) => {
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLButtonElement);
    const go = (i: number) => list[(i + list.length) % list.length]?.focus();
    if (e.key === "ArrowDown") go(at + 1);
    else if (e.key === "ArrowUp") go(at - 1);
    else if (e.key === "Home") go(0);
    else if (e.key === "End") go(list.length - 1);
    else if (e.key === "Escape") {
      setOpen(false);
      button.current?.focus();
    } else return;
    e.preventDefault();
    e.stopPropagation();
  };

  const role = radio ? "menuitemradio" : "menuitem";
  return (
    <span className={`toolbar-menu ${className ?? ""}`}>
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        title={title}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        {label}
      </button>
      {open && (
        <div
          ref={menu}
          className="toolbar-menu__list"
          role="menu"
          aria-label={typeof label === "string" ? label : title}
          onKeyDown={onKeyDown}
        >
          {sections.map((s, i) => (
            <div key={i} role="group" aria-label={s.heading}>
              {s.heading && (
                <div className="toolbar-menu__heading" aria-hidden="true">
                  {s.heading}
                </div>
              )}
              {s.items.map((item) => (
                <button
                  key={item.id}
                  type="button"
                  role={role}
                  aria-checked={radio ? item.checked === true : undefined}
                  title={item.title}
                  disabled={item.disabled}
                  onClick={() => {
                    setOpen(false);
                    button.current?.focus();
                    onPick(item.id);
                  }}
                >
                  {radio && <span aria-hidden="true">{item.checked ? "✓ " : "\u2003"}</span>}
                  {item.label}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
    </span>
  );
}
