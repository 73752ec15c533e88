import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useInnermostDialogSlot } from "../../components/Modal";
import type { Notice } from "../../features/session/state";
import { noticePieces, splitNotice } from "../../model/noticeText";
import { useApp } from "../../store/appStore";

const glyphs: Record<Notice["kind"], string> = { info: "ℹ", success: "✓", warning: "⚠", error: "⚠" };

const shownTime = (at: number) =>
  new Date(at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });

function NoticeRow({ notice, onDismiss }: { notice: Notice; onDismiss: () => void }) {
  const [open, setOpen] = useState(false);
  const { summary, details } = splitNotice(notice.text);
  return (
    <div
      className={`notice notice--${notice.kind}`}
      role={notice.kind === "error" ? "alert" : "status"}
      data-kind={notice.kind}
    >
      <span className="notice__glyph" aria-hidden="true">
        {glyphs[notice.kind]}
      </span>
      {notice.repeats > 1 && (
        <span className="notice__repeats" title={`Raised ${notice.repeats} times`}>
          ×{notice.repeats}
        </span>
      )}
      <div className="notice__body">
        <span className="notice__text">
          {noticePieces(summary).map((p, i) =>
            p.figure ? (
              <span key={i} className="notice__figure">
                {p.text}
                {p.unit && <span className="notice__unit"> {p.unit}</span>}
              </span>
            ) : (
              p.text
            ),
          )}
        </span>
        {details && open && <p className="notice__details">{details}</p>}
      </div>
      {details && (
        <button
          type="button"
          className="notice__toggle"
          aria-expanded={open}
          onClick={() => setOpen((o) => !o)}
        >
          {open ? "Hide details" : "Details"}
        </button>
      )}
      <time className="notice__time" dateTime={new Date(notice.shownAt).toISOString()}>
        {shownTime(notice.shownAt)}
      </time>
      <button
        type="button"
        className="notice__close"
        aria-label="Dismiss notification"
        title="Dismiss notification"
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}

/**
 * One list of notices with its dismiss buttons. Dismissing one moves focus to the next dismiss button
 * (or the previous one) so the keyboard is never lost; a new notice scrolls the list to its end, so
 * the newest is always in view however long the earlier ones are.
 */
function NoticeList({ notices, label, className }: { notices: Notice[]; label: string; className: string }) {
  const dismiss = useApp((s) => s.dismissNotice);
  const dismissMany = useApp((s) => s.dismissNotices);
  const stack = useRef<HTMLDivElement>(null);
  const newest = notices.at(-1)?.id;

  useLayoutEffect(() => {
    const el = stack.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [newest]);

  const dismissAt = (index: number) => {
    const buttons = [...(stack.current?.querySelectorAll<HTMLButtonElement>(".notice__close") ?? [])];
    const hadFocus = buttons.includes(document.activeElement as HTMLButtonElement);
    const next = buttons[index + 1] ?? buttons[index - 1];
    dismiss(notices[index]!.id);
    if (hadFocus) next?.focus();
  };
  const older = notices.slice(0, -1).map((n) => n.id);

  return (
    // Always in the page, so the live region is there before the first notice arrives; empty, it
    // has no size.
    <section className={className} aria-label={label}>
      <div ref={stack} className="notices__stack" aria-live="polite">
        {notices.map((n, index) => (
          <NoticeRow key={n.id} notice={n} onDismiss={() => dismissAt(index)} />
        ))}
      </div>
      {notices.length > 1 && (
        <div className="notices__actions">
          <button type="button" className="button" onClick={() => dismissMany(older)}>
            Dismiss older
          </button>
          <button type="button" className="button" onClick={() => dismissMany(notices.map((n) => n.id))}>
            Dismiss all
          </button>
        </div>
      )}
    </section>
  );
}

/**
 * The notices: a strip at the foot of the workspace, in the layout's flow, so it takes room from the
 * workspace instead of covering its controls. While a dialog is open, the notices raised since it
 * opened are shown inside it (they would be hidden behind its backdrop); the rest wait in the strip.
 */
export function Notices() {
  const notices = useApp((s) => s.notices);
  const slot = useInnermostDialogSlot();
  const opened = useRef<{ slot: HTMLElement | null; after: number }>({ slot: null, after: 0 });
  if (opened.current.slot !== slot)
    opened.current = { slot, after: Math.max(0, ...notices.map((n) => n.id)) };
  const after = slot ? opened.current.after : Infinity;
  const inDialog = notices.filter((n) => n.id > after);
  const inStrip = notices.filter((n) => n.id <= after);
  return (
    <>
      <NoticeList notices={inStrip} label="Notices" className="notices" />
      {slot &&
        createPortal(
          <NoticeList
            notices={inDialog}
            label="Messages of this dialog"
            className="notices notices--dialog"
          />,
          slot,
        )}
    </>
  );
}
