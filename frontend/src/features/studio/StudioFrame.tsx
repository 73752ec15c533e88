// The studio frame: the workflow tab bar with the studio's own actions, the body of four columns
// (tool rail, library, canvas, inspector), the canvas with its view switch, the inspector with its
// tabs and panels, and the status line. A studio fills the frame; the frame holds no studio's state.
import type { ReactNode } from "react";
import { Suspense, useId, useState } from "react";
import { TabStrip } from "../../components/TabStrip";

type Tabs<T extends string> = {
  /** The tab list's accessible name. */
  label: string;
  idPrefix: string;
  tabs: readonly { id: T; label: string }[];
  selected: T;
  onSelect: (tab: T) => void;
};

/**
 * A studio: its workflow tabs over the page they choose, and after it what opens over the studio
 * (its dialogs). The page is the body, the dashboard and, where the studio has one, its status line.
 */
export function Studio<T extends string>({
  label,
  className,
  workflow,
  actions,
  children,
  after,
}: {
  label: string;
  /** The studio's own class, beside the frame's. */
  className?: string;
  workflow: Tabs<T>;
  /** The tab bar's right-hand side: the printer chip, the studio's buttons. */
  actions: ReactNode;
  children: ReactNode;
  after?: ReactNode;
}) {
  return (
    <main className={className ? `studio ${className}` : "studio"} aria-label={label}>
      <TabStrip
        {...workflow}
        classes={{ strip: "studio-strip", bar: "studio-tabbar", panel: "studio-page" }}
        beside={<div className="studio-tabbar__actions">{actions}</div>}
      >
        {children}
      </TabStrip>
      {after}
    </main>
  );
}

/** Why the tab bar's main action cannot run, beside it. */
export function TabBarWhy({ children }: { children: ReactNode }) {
  return <span className="studio-tabbar__why">{children}</span>;
}

/** What the studio knows of its printer, as a chip in the tab bar. */
export function PrinterChip({ name, title, children }: { name: string; title: string; children: ReactNode }) {
  return (
    <span className="studio-chip" title={title}>
      <strong>{name}</strong> {children}
    </span>
  );
}

/** The four columns: tool rail, library, canvas and inspector. */
export function StudioBody({ children }: { children: ReactNode }) {
  return <div className="studio__body">{children}</div>;
}

export type StudioIconName =
  "import" | "select" | "arrange" | "haze" | "mirror" | "image" | "chevron" | "info";

const iconPaths: Record<StudioIconName, string> = {
  import: "M12 3v12M7 10l5 5 5-5M4 19h16",
  select: "M5 3l12 9-6 1 3 7-3 1-3-7-3 4z",
  arrange: "M4 4h7v7H4zM13 4h7v7h-7zM4 13h7v7H4zM13 13h7v7h-7z",
  haze: "M3 8c3-2 6 2 9 0s6-2 9 0M3 13c3-2 6 2 9 0s6-2 9 0M3 18c3-2 6 2 9 0s6-2 9 0",
  mirror: "M12 3v18M9 6L4 18h5zM15 6l5 12h-5z",
  image: "M4 5h16v14H4zM4 16l5-5 4 4 3-3 4 4M15 9.5a1.5 1.5 0 1 0 0-.01",
  chevron: "M9 6l6 6-6 6",
  info: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.01",
};

export function StudioIcon({ name }: { name: StudioIconName }) {
  return (
    <svg
      width={24}
      height={24}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2.25}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d={iconPaths[name]} />
    </svg>
  );
}

/** The tool rail: the studio's tools, then "More" with the tools it does not have yet. */
export function ToolRail({
  label,
  unavailable,
  children,
}: {
  label: string;
  unavailable: readonly string[];
  children: ReactNode;
}) {
  return (
    <div className="studio-tools" role="toolbar" aria-label={label} aria-orientation="vertical">
      {children}
      <MoreMenu unavailable={unavailable} />
    </div>
  );
}

export function ToolButton({
  icon,
  label,
  pressed,
  disabled,
  tooltip,
  onClick,
}: {
  icon: StudioIconName;
  label: string;
  pressed?: boolean;
  disabled?: boolean;
  tooltip?: string;
  onClick?: () => void;
}) {
  return (
    <button
      type="button"
      className={`studio-tool ${pressed ? "is-pressed" : ""}`}
      aria-pressed={pressed === undefined ? undefined : pressed}
      disabled={disabled}
      title={tooltip}
      onClick={onClick}
    >
      <StudioIcon name={icon} />
      <span>{label}</span>
    </button>
  );
}

/** "More": the tools this studio does not offer yet, in a folding list. */
export function MoreMenu({ unavailable }: { unavailable: readonly string[] }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <div
      className="studio-more"
      onKeyDown={(e) => {
        if (e.key === "Escape") setOpen(false);
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button type="button" aria-expanded={open} aria-controls={id} onClick={() => setOpen((o) => !o)}>
        More
      </button>
      {open && (
        <div id={id} className="studio-more__list" tabIndex={-1}>
          <p>Not available in this studio yet</p>
          <ul>
            {unavailable.map((t) => (
              <li key={t}>{t}</li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

/** A view the canvas can show; an unavailable one says why and cannot be chosen. */
export type StudioView<V extends string> = { view: V; label: string; unavailable?: string };

/** A row of pressed/unpressed buttons choosing what the canvas or stage shows. */
export function ViewSwitch<V extends string>({
  label,
  views,
  selected,
  onSelect,
}: {
  label: string;
  views: readonly StudioView<V>[];
  selected: V;
  onSelect: (view: V) => void;
}) {
  return (
    <div role="group" aria-label={label} className="segmented">
      {views.map((v) => (
        <button
          key={v.view}
          type="button"
          aria-pressed={selected === v.view}
          aria-disabled={v.unavailable ? true : undefined}
          title={v.unavailable}
          onClick={() => !v.unavailable && onSelect(v.view)}
        >
          {v.label}
        </button>
      ))}
    </div>
  );
}

/** The studios' 2D/3D switch: only the flat preview is drawn. */
export function PreviewDimension() {
  return (
    <div role="group" aria-label="Preview dimension" className="segmented">
      <button type="button" aria-pressed>
        2D
      </button>
      <button type="button" disabled title="3D preview not available yet">
        3D
      </button>
    </div>
  );
}

/** The canvas column: the view switch and the canvas's actions over what the chosen view shows. */
export function StudioCanvas<V extends string>({
  label,
  views,
  view,
  onView,
  actions,
  children,
}: {
  label: string;
  views: readonly StudioView<V>[];
  view: V;
  onView: (view: V) => void;
  actions?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="studio-canvas" aria-label={label}>
      <div className="studio-canvas__bar">
        <ViewSwitch label="Canvas view" views={views} selected={view} onSelect={onView} />
        <div className="studio-canvas__actions">
          {actions}
          <PreviewDimension />
        </div>
      </div>
      {children}
    </section>
  );
}

/** The canvas before any artwork is chosen: the studio's name, what it is for and the ways in. */
export function CanvasEmpty({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <div className="studio-canvas__empty">
      <h2>{title}</h2>
      <p>{text}</p>
      <div>{children}</div>
    </div>
  );
}

/** A part of a studio that loads on first use (a draft RIP plane), with the line shown meanwhile. */
export function Deferred({ children }: { children: ReactNode }) {
  return <Suspense fallback={<p className="muted">Loading…</p>}>{children}</Suspense>;
}

/** The inspector column: its tabs over the panels of the chosen one. */
export function StudioInspector<T extends string>({
  label,
  tabs,
  children,
}: {
  label: string;
  tabs: Omit<Tabs<T>, "label">;
  children: ReactNode;
}) {
  return (
    <aside className="studio-inspector" aria-label={label}>
      <TabStrip
        label="Inspector"
        {...tabs}
        classes={{
          strip: "studio-inspector__strip",
          list: "studio-inspector__tabs",
          panel: "studio-inspector__body",
        }}
      >
        {children}
      </TabStrip>
    </aside>
  );
}

/** One panel of the inspector, headed by its name. */
export function StudioPanel({
  label,
  title = label,
  children,
}: {
  label: string;
  title?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="studio-panel" aria-label={label}>
      <h3>{title}</h3>
      {children}
    </section>
  );
}

/** Name and value rows, the value to the right. */
export function FactList({ facts }: { facts: readonly (readonly [string, ReactNode])[] }) {
  return (
    <dl className="studio-facts">
      {facts.map(([name, value]) => (
        <div key={name}>
          <dt>{name}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

/** The line under a studio that says what it knows of the printer and the job. */
export function StatusLine({ children }: { children: ReactNode }) {
  return (
    <p className="studio-status" role="status">
      {children}
    </p>
  );
}
