import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import type { HelpEntry } from "../model/inspectorHelp";
import { inspectorHelp } from "../model/inspectorHelp";

export type { HelpEntry };

export type InspectorSectionProps = {
  title: string;
  meta?: string;
  /** The open state it starts in and returns to whenever this default changes (a mode switch). */
  defaultOpen: boolean;
  /** A request to open sections by title; a token it has not seen opens it. */
  focus?: { titles: string[]; token: number } | null;
  /** The "?" list; by default the one kept for this title, if any. */
  help?: readonly HelpEntry[];
  children: ReactNode;
};

/** The collapsible block every inspector is built from. */
export function InspectorSection({
  title,
  meta,
  defaultOpen,
  focus,
  help = inspectorHelp[title],
  children,
}: InspectorSectionProps) {
  const [open, setOpen] = useState(defaultOpen);
  const [helpOpen, setHelpOpen] = useState(false);
  const seenToken = useRef<number | null>(null);
  const root = useRef<HTMLElement>(null);

  useEffect(() => setOpen(defaultOpen), [defaultOpen]);
  useEffect(() => {
    if (!focus || focus.token === seenToken.current || !focus.titles.includes(title)) return;
    seenToken.current = focus.token;
    setOpen(true);
    if (focus.titles[0] === title) root.current?.scrollIntoView({ behavior: "smooth", block: "start" });
  }, [focus, title]);

  return (
    <section ref={root} className={`inspector-section ${open ? "is-open" : ""}`}>
      <header className="inspector-section__head">
        <button
          type="button"
          className="inspector-section__toggle"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          {title}
        </button>
        {meta && <span className="inspector-section__meta">{meta}</span>}
        {help && (
          <button
            type="button"
            className="inspector-section__help"
            aria-label={`Explain ${title} settings`}
            aria-expanded={helpOpen}
            onClick={() => setHelpOpen(!helpOpen)}
          >
            ?
          </button>
        )}
      </header>
      {helpOpen && help && (
        <dl className="inspector-section__helplist">
          {help.map((h) => (
            <div key={h.name}>
              <dt>{h.name}</dt>
              <dd>What: {h.what}</dd>
              <dd>Why: {h.why}</dd>
            </div>
          ))}
        </dl>
      )}
      {open && <div className="inspector-section__body">{children}</div>}
    </section>
  );
}
