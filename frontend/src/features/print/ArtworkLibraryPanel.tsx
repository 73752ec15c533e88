// The artwork library: import, search, one card per picture, remove, and each card's menu.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { ArtworkRecord } from "../../api/records.gen";
import { ConfirmButton } from "../../components/ConfirmButton";
import type { MenuEntry } from "../../components/ContextMenu";
import { ArtworkThumb } from "./ArtworkThumb";
import type { CardSize } from "../../model/artworkCard";
import {
  defaultCardSize,
  readCardSize,
  resizedByKey,
  storeCardSize,
  thumbSizePx,
} from "../../model/artworkCard";
import { ContextMenu } from "../../components/ContextMenu";
import type { Unit } from "../../model/units";
import { toDisplay } from "../../model/units";
import { useApp } from "../../store/appStore";
import { openFileDialog } from "../../store/platform";

const artworkFilter = {
  name: "Artwork",
  extensions: ["png", "jpg", "jpeg", "tif", "tiff", "bmp", "gif", "webp"],
};

/** "{w} × {h} {unit} @ {dpi} DPI", one decimal for mm and two otherwise. */
export function physicalText(a: ArtworkRecord, unit: Unit): string {
  const digits = unit === "mm" ? 1 : 2;
  const side = (px: number, dpi: number) => toDisplay((px / dpi) * 25.4, unit).toFixed(digits);
  return `${side(a.widthPx, a.dpiX)} × ${side(a.heightPx, a.dpiY)} ${unit} @ ${Math.round(a.dpiX)} DPI`;
}

export function ArtworkLibraryPanel({ floating }: { floating: boolean }) {
  const artwork = useApp((s) => s.artwork);
  const importing = useApp((s) => s.importing);
  const unit = useApp((s) => s.unit);
  const selectedId = useApp((s) => s.selectedArtworkId);
  const placed = useApp((s) => s.placement !== null && s.activePlatenId !== null);
  const hasPlaten = useApp((s) => s.activePlatenId !== null);
  const importPaths = useApp((s) => s.importArtworkPaths);
  const select = useApp((s) => s.selectArtwork);
  const remove = useApp((s) => s.removeArtwork);
  const runDeepPreflight = useApp((s) => (s as { runDeepPreflight?: () => void }).runDeepPreflight);
  const setCleanupOpen = useApp((s) => (s as { setCleanupOpen?: (open: boolean) => void }).setCleanupOpen);
  const [query, setQuery] = useState("");
  // The floating panel folds to its header so it never has to cover the stage.
  const [collapsed, setCollapsed] = useState(false);
  const folded = floating && collapsed;
  const [menu, setMenu] = useState<{ x: number; y: number; id: string } | null>(null);
  const closeMenu = useCallback(() => setMenu(null), []);
  const panel = useRef<HTMLElement>(null);
  const [size, setSize] = useState<CardSize>(readCardSize);
  const [measured, setMeasured] = useState<{ w: number; h: number } | null>(null);
  const drag = useRef<{ x: number; y: number; start: CardSize } | null>(null);
  const resize = (next: CardSize) => setSize(storeCardSize(next));
  // The stage beside the floating panel centres its chips in the room the panel leaves free, through
  // a width set on the shared host. Leaving the floating layout keeps it there: only the floating
  // layout reads it, and taking it off would restyle every element under the host (the inspector's
  // hundreds among them) in the commit that draws the area that replaces the stage.
  useLayoutEffect(() => {
    const el = panel.current;
    if (!el || !floating) return;
    const host = el.parentElement;
    const observer = new ResizeObserver(() => {
      setMeasured({ w: el.offsetWidth, h: el.offsetHeight });
      host?.style.setProperty("--library-w", `${el.offsetWidth}px`);
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [floating]);
  useLayoutEffect(() => {
    const host = panel.current?.parentElement;
    return () => void host?.style.removeProperty("--library-w");
  }, []);

  const pick = async () => {
    const paths = await openFileDialog({ multiple: true, filters: [artworkFilter], title: "Import artwork" });
    await importPaths(paths);
  };
  const shown = artwork.filter((a) => a.fileName.toLowerCase().includes(query.trim().toLowerCase()));
  const showSearch = !floating || artwork.length > 6;

  const entries = (id: string): MenuEntry[] => {
    const onPlaten = id === selectedId && placed;
    return [
      {
        id: "put",
        label: "Put on the platen",
        disabledReason: !hasPlaten
          ? "No platen is selected, so there is nowhere to put it."
          : onPlaten
            ? "It is already on the platen."
            : null,
      },
      { id: "cleanup", label: "Remove background…", disabledReason: null },
      {
        id: "check",
        label: "Check before printing",
        disabledReason: onPlaten
          ? null
          : "Put it on the platen first — this measures the artwork at its placed size.",
      },
      { id: "sep", separator: true },
      { id: "delete", label: "Delete from library", disabledReason: null, danger: true },
    ];
  };
  const onPick = (id: string, action: string) => {
    if (action === "put") select(id);
    else if (action === "cleanup") {
      select(id);
      setCleanupOpen?.(true);
    } else if (action === "check") runDeepPreflight?.();
    else if (action === "delete") void remove(id);
  };
  const openMenu = (e: React.MouseEvent | React.KeyboardEvent, id: string) => {
    e.preventDefault();
    if ("clientX" in e && e.type === "contextmenu") return setMenu({ x: e.clientX, y: e.clientY, id });
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    setMenu({ x: r.left + r.width / 2, y: r.top + r.height / 2, id });
  };

  return (
    <aside
      ref={panel}
      id="artwork-library-panel"
      className={`panel panel--library ${floating ? "is-floating" : ""} ${folded ? "is-folded" : ""}`}
      aria-label="Artwork library"
      style={
        floating && !folded
          ? ({
              width: size.w,
              height: size.h ?? undefined,
              "--thumb-size": `${thumbSizePx(size.w, measured?.w ?? null)}px`,
            } as React.CSSProperties)
          : undefined
      }
    >
      <header className="panel__header">
        <h2 className="panel__title">Artwork</h2>
        {floating && <span className="muted">{artwork.length}</span>}
        <button type="button" onClick={() => void pick()} disabled={importing}>
          Import
        </button>
        {floating && (
          <button
            type="button"
            className="panel__fold"
            aria-expanded={!folded}
            aria-controls="artwork-library-body"
            title={folded ? "Show the artwork cards" : "Fold the panel to its header, off the stage"}
            onClick={() => setCollapsed(!folded)}
          >
            {folded ? "Show artwork" : "Hide artwork"}
          </button>
        )}
      </header>
      <div id="artwork-library-body" className="panel__body" hidden={folded}>
        {importing && <div className="progress-strip" role="progressbar" aria-label="Importing" />}
        {showSearch && (
          <input
            type="search"
            placeholder="Search artwork…"
            aria-label="Search artwork"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
          />
        )}
        {artwork.length === 0 ? (
          floating ? (
            <p className="muted">No artwork yet. Import, or drop files anywhere.</p>
          ) : (
            <div className="empty-state">
              <p>No artwork yet</p>
              <p className="muted">
                PNG, JPEG, TIFF, BMP, GIF or WebP — import them, or drag and drop files here.
              </p>
            </div>
          )
        ) : shown.length === 0 ? (
          <p className="muted">No artwork matches “{query.trim()}”.</p>
        ) : (
          <ul className="artwork-cards" aria-label="Artwork">
            {shown.map((a) => (
              <li
                key={a.id}
                className={`artwork-card ${a.id === selectedId ? "is-selected" : ""}`}
                tabIndex={0}
                aria-label={a.fileName}
                aria-current={a.id === selectedId ? "true" : undefined}
                title={floating ? physicalText(a, unit) : undefined}
                onClick={() => select(a.id)}
                onContextMenu={(e) => openMenu(e, a.id)}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget) return;
                  if (e.key === "Enter" || e.key === " ") {
                    e.preventDefault();
                    select(a.id);
                  } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) openMenu(e, a.id);
                }}
              >
                <ArtworkThumb artwork={a} />
                <span className="artwork-card__name">{a.fileName}</span>
                <span className="artwork-card__size">
                  {a.widthPx} × {a.heightPx} px
                </span>
                {!floating && <span className="artwork-card__physical">{physicalText(a, unit)}</span>}
                {floating && a.id === selectedId && placed && (
                  <span className="artwork-card__placed">✓ On platen</span>
                )}
                {a.dpiAssumed && (
                  <span
                    className="badge"
                    title="No DPI metadata found; 300 DPI assumed — verify physical size"
                  >
                    DPI assumed
                  </span>
                )}
                <ConfirmButton
                  className="artwork-card__remove"
                  confirmLabel="Remove?"
                  ariaLabel={`Remove ${a.fileName}`}
                  onConfirm={() => void remove(a.id)}
                >
                  <span aria-hidden="true">×</span>
                </ConfirmButton>
              </li>
            ))}
          </ul>
        )}
      </div>
      {floating && !folded && (
        <div
          className="panel__resize"
          role="separator"
          aria-label="Resize artwork panel"
          aria-orientation="vertical"
          aria-valuemin={240}
          aria-valuemax={720}
          aria-valuenow={size.w}
          tabIndex={0}
          onPointerDown={(e) => {
            e.currentTarget.setPointerCapture(e.pointerId);
            const start = { w: size.w, h: size.h ?? measured?.h ?? 220 };
            drag.current = { x: e.clientX, y: e.clientY, start };
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (!d) return;
            resize({ w: d.start.w + (e.clientX - d.x), h: (d.start.h ?? 220) + (e.clientY - d.y) });
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
          onDoubleClick={() => resize(defaultCardSize)}
          onKeyDown={(e) => {
            const next = resizedByKey(size, measured?.h ?? 220, e.key, e.shiftKey);
            if (!next) return;
            e.preventDefault();
            resize(next);
          }}
        />
      )}
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          label="Artwork"
          entries={entries(menu.id)}
          onPick={(action) => onPick(menu.id, action)}
          onClose={closeMenu}
        />
      )}
    </aside>
  );
}
