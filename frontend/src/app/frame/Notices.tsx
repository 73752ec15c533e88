import { useRef } from "react";
import { useApp } from "../../store/appStore";

/**
 * The notice stack at the foot of the window, below any open dialog and above the `clearBottomPx`
 * kept for a bar at the window's foot. It takes at most a quarter of the window's height and scrolls
 * beyond that. Dismissing one moves focus to the next dismiss button (or the previous one, or back
 * into the page when the stack empties) so the keyboard is never lost.
 */
export function Notices({ clearBottomPx = 0 }: { clearBottomPx?: number }) {
  const notices = useApp((s) => s.notices);
  const dismiss = useApp((s) => s.dismissNotice);
  const dismissAll = useApp((s) => s.dismissAllNotices);
  const stack = useRef<HTMLDivElement>(null);

  const dismissAt = (index: number) => {
    const buttons = [...(stack.current?.querySelectorAll<HTMLButtonElement>(".notice__close") ?? [])];
    const hadFocus = buttons.includes(document.activeElement as HTMLButtonElement);
    const next = buttons[index + 1] ?? buttons[index - 1];
    dismiss(notices[index]!.id);
    if (hadFocus) next?.focus();
  };

  return (
    // Always in the page, so the live region is there before the first notice arrives; empty, it
    // has no size and takes no clicks.
    <section className="notices" aria-label="Notices" style={{ bottom: 16 + clearBottomPx }}>
      {notices.length > 1 && (
        <button type="button" className="notices__dismiss-all button" onClick={dismissAll}>
          Dismiss all
        </button>
      )}
      <div ref={stack} className="notices__stack" aria-live="polite">
        {notices.map((n, index) => (
          <div
            key={n.id}
            className={`notice notice--${n.kind}`}
            role={n.kind === "error" ? "alert" : "status"}
            data-kind={n.kind}
          >
            <span className="notice__text">{n.text}</span>
            {n.repeats > 1 && <span className="notice__repeats">×{n.repeats}</span>}
            <button
              type="button"
              className="notice__close"
              aria-label="Dismiss"
              title="Dismiss"
              onClick={() => dismissAt(index)}
            >
              ×
            </button>
          </div>
        ))}
      </div>
    </section>
  );
}
