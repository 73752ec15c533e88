// The controls every print studio is built from: icons, tool buttons, the "More" menu of tools the
// studio does not have yet, the folding dashboard, the verdict, the job state chip and the
// library's empty state. Each studio passes its class prefix for its own look.
import type { ReactNode } from "react";
import { useEffect, useId, useState } from "react";
import { jobChip } from "../../model/jobChip";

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

export function ToolButton({
  prefix,
  icon,
  label,
  pressed,
  disabled,
  tooltip,
  onClick,
}: {
  prefix: string;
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
      className={`${prefix}-tool ${pressed ? "is-pressed" : ""}`}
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
export function MoreMenu({ prefix, unavailable }: { prefix: string; unavailable: readonly string[] }) {
  const [open, setOpen] = useState(false);
  const id = useId();
  return (
    <div
      className={`${prefix}-more`}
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
        <div id={id} className={`${prefix}-more__list`} tabIndex={-1}>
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

export type StudioFact = { name: string; value: ReactNode };

/** The folding dashboard bar: the studio's facts, and a sheet of its cards. */
export function Dashboard({
  prefix,
  facts,
  children,
}: {
  prefix: string;
  facts: StudioFact[];
  children: ReactNode;
}) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    if (!open) return;
    const close = (e: KeyboardEvent) => {
      if (e.key === "Escape") setOpen(false);
    };
    window.addEventListener("keydown", close);
    return () => window.removeEventListener("keydown", close);
  }, [open]);
  return (
    <div className={`${prefix}-dashboard`}>
      <div className={`${prefix}-dashboard__bar`}>
        {facts.map((f) => (
          <span key={f.name}>
            <strong>{f.name}</strong> {f.value}
          </span>
        ))}
        <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
          {open ? "Hide details" : "Show details"}
        </button>
      </div>
      {open && <div className={`${prefix}-dashboard__sheet`}>{children}</div>}
    </div>
  );
}

export function Verdict({ ready, readyText }: { ready: boolean; readyText: string }) {
  return ready ? (
    <span className="verdict is-good">✓ {readyText}</span>
  ) : (
    <span className="verdict is-warning">⚠ Review required</span>
  );
}

export function JobStateChip({ status, sent }: { status: string; sent: boolean }) {
  const chip = jobChip(status, sent);
  return (
    <span className={`job-chip is-${chip.tone}`}>
      {chip.symbol && <span aria-hidden="true">{chip.symbol} </span>}
      {chip.label}
    </span>
  );
}

export function LibraryEmptyState({
  searching,
  libraryEmpty,
}: {
  searching: boolean;
  libraryEmpty: boolean;
}) {
  return (
    <p className="muted">
      {searching && !libraryEmpty
        ? "No matching artwork."
        : "No artwork yet. Import, or drop files anywhere."}
    </p>
  );
}

/**
 * Under a studio's library list: how many more artworks match than the list shows, and the way to
 * show them all (and back to the first ones).
 */
export function LibraryMore({
  more,
  all,
  onShowAll,
}: {
  more: number;
  all: boolean;
  onShowAll: (all: boolean) => void;
}) {
  if (!all && more === 0) return null;
  return (
    <p className="muted dtf-library__more" role="status">
      {all ? null : `${more} more ${more === 1 ? "artwork matches" : "artworks match"}. `}
      <button type="button" className="link" onClick={() => onShowAll(!all)}>
        {all ? "Show fewer" : "Show all"}
      </button>
    </p>
  );
}
