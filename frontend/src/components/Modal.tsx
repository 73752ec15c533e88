import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import type { CSSProperties, MutableRefObject, ReactNode } from "react";

export type ModalProps = {
  label: string;
  onClose: () => void;
  children: ReactNode;
  className?: string;
  /** Selector of the element that takes focus on opening; the first focusable one otherwise. */
  initialFocus?: string;
  /** While work runs, Escape and the backdrop do not close. */
  busy?: boolean;
  /**
   * A panel drawn in place over a page that stays usable (a popover): no backdrop, Tab is not
   * held inside, and notices stay on the page. It still takes focus on opening, closes on Escape
   * and gives focus back — unless the user has since moved focus elsewhere on the page. What a
   * press outside does is the caller's.
   */
  modeless?: boolean;
  /** Also set to the panel element, for a caller that places it or tells presses outside it. */
  panelRef?: MutableRefObject<HTMLDivElement | null>;
  style?: CSSProperties;
  /**
   * A dialog in the page's own flow (a step that stands in for the view it opens): no backdrop, and
   * the page around it stays usable, so it neither takes, holds nor gives back focus, and notices
   * are not drawn into it.
   */
  inline?: boolean;
};

const focusableSelector =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';

/**
 * True when `el` is inside a closed `<details>` other than in its summary: the browser keeps such
 * content laid out (it still reports boxes) but never draws or focuses it.
 */
function inClosedDetails(el: HTMLElement): boolean {
  for (let d = el.parentElement?.closest("details"); d; d = d.parentElement?.closest("details")) {
    if (d.open) continue;
    const summary = d.querySelector(":scope > summary");
    if (!summary || !summary.contains(el)) return true;
  }
  return false;
}

/** True when `el` can hold focus as it is drawn now: enabled, shown, with a size, not inert. */
export function rendered(el: HTMLElement): boolean {
  // `:disabled` also covers controls of a disabled fieldset, which the selector cannot see.
  if (el.matches(":disabled") || el.closest("[inert], [hidden]") || inClosedDetails(el)) return false;
  const box = el.getBoundingClientRect();
  if (el.getClientRects().length === 0 || (box.width === 0 && box.height === 0)) return false;
  const style = getComputedStyle(el);
  return style.visibility !== "hidden" && style.display !== "none";
}

/** The elements of `root` that Tab can reach now, in document order: see `rendered`. */
export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(rendered);
}

/**
 * Open dialogs and popovers, innermost last: only the innermost one answers the keyboard and guards
 * focus.
 */
const openPanels: HTMLElement[] = [];
const dialogListeners = new Set<() => void>();
const dialogsChanged = () => dialogListeners.forEach((listener) => listener());

/**
 * The place inside the innermost open dialog where notices raised while it is open are shown, so
 * the outcome of a dialog's action is not hidden behind its backdrop; null without a dialog.
 */
export function innermostDialogSlot(): HTMLElement | null {
  // A popover has no place for notices: they go to the dialog under it, or to the page.
  for (let i = openPanels.length - 1; i >= 0; i--) {
    const slot = openPanels[i]!.querySelector<HTMLElement>(":scope > .modal__notices");
    if (slot) return slot;
  }
  return null;
}

export function useInnermostDialogSlot(): HTMLElement | null {
  return useSyncExternalStore((listener) => {
    dialogListeners.add(listener);
    return () => dialogListeners.delete(listener);
  }, innermostDialogSlot);
}

/** True when focus has left a usable control of `panel`: gone, disabled, hidden or outside it. */
function focusLost(panel: HTMLElement): boolean {
  const active = document.activeElement as HTMLElement | null;
  if (!active || active === document.body || !active.isConnected) return true;
  if (active === panel) return false;
  if (!panel.contains(active)) return false; // a later layer (a menu, a prompt) holds it on purpose
  return !rendered(active);
}

/**
 * A dialog that takes focus, keeps Tab inside, closes on Escape or a backdrop press, and gives focus
 * back. When the focused control is disabled or removed while the dialog is open (a step changes,
 * a form closes after its save), focus moves to the control that followed it, else the one before
 * it, else the first one, so the keyboard never falls to the page behind the dialog.
 */
export function Modal({
  label,
  onClose,
  children,
  className = "",
  initialFocus,
  busy = false,
  modeless = false,
  panelRef,
  style,
  inline = false,
}: ModalProps) {
  const panel = useRef<HTMLDivElement | null>(null);
  const setPanel = useCallback(
    (el: HTMLDivElement | null) => {
      panel.current = el;
      if (panelRef) panelRef.current = el;
    },
    [panelRef],
  );
  // Read once, on opening, like the focus target.
  const inPlace = useRef(modeless);
  const close = useRef(onClose);
  close.current = onClose;
  const busyNow = useRef(busy);
  busyNow.current = busy;
  // Read once, on opening: a dialog whose first control changes later keeps its focus where it is.
  const initial = useRef(initialFocus);
  const inFlow = useRef(inline);

  useEffect(() => {
    if (inFlow.current) return;
    const previous = document.activeElement as HTMLElement | null;
    const root = panel.current;
    if (!root) return;
    const popover = inPlace.current;
    openPanels.push(root);
    dialogsChanged();
    const pick = () =>
      (initial.current && root.querySelector<HTMLElement>(initial.current)) || focusableIn(root)[0] || root;
    // A popover may be placed, and so shown, only after it is first drawn: it takes focus once it
    // can hold it.
    let placed = !popover || rendered(root);
    const first = placed ? pick() : null;
    first?.focus();

    // Where focus last was, and the order of the controls around it, to find its neighbour once it is gone.
    let last: HTMLElement | null = first;
    let order = focusableIn(root);
    const innermost = () => openPanels.at(-1) === root;
    const place = () => {
      if (placed || !rendered(root)) return;
      placed = true;
      last = pick();
      last.focus();
      order = focusableIn(root);
    };
    // A popover's focus was taken away by the user (a press or Tab elsewhere on the page) rather
    // than lost with a control of its own that went away: it is not pulled back.
    const leftByUser = () =>
      popover && !root.contains(document.activeElement) && !!last && last.isConnected && rendered(last);
    const remember = () => {
      if (focusLost(root)) return;
      const active = document.activeElement as HTMLElement;
      if (!root.contains(active) || active === root) return;
      last = active;
      order = focusableIn(root);
    };
    const restore = () => {
      if (!innermost() || !focusLost(root) || leftByUser()) return remember();
      const now = focusableIn(root);
      const at = last ? order.indexOf(last) : -1;
      const after = order.slice(at + 1).find((el) => now.includes(el));
      const before = order
        .slice(0, Math.max(at, 0))
        .reverse()
        .find((el) => now.includes(el));
      (after ?? before ?? now[0] ?? root).focus();
      remember();
    };

    // The heights of the parts held in view (header, buttons, notices), for the scroll padding
    // that keeps what is scrolled into view clear of them and for the buttons' place over the notices.
    const heldParts = [
      ["--modal-head-h", ":scope > .modal__head"],
      ["--modal-foot-h", ":scope > .modal__foot"],
      ["--modal-notices-h", ":scope > .modal__notices"],
    ] as const;
    const measure = () => {
      for (const [name, selector] of heldParts) {
        const height = `${root.querySelector<HTMLElement>(selector)?.offsetHeight ?? 0}px`;
        if (root.style.getPropertyValue(name) !== height) root.style.setProperty(name, height);
      }
    };
    const held = new ResizeObserver(measure);
    let watched: (HTMLElement | null)[] = [];
    // The parts come and go with the dialog's steps: watch the ones there are now.
    const watchParts = () => {
      const now = heldParts.map(([, selector]) => root.querySelector<HTMLElement>(selector));
      if (now.every((part, i) => part === watched[i])) return;
      watched = now;
      held.disconnect();
      for (const part of now) if (part) held.observe(part);
    };
    watchParts();
    measure();

    // An outcome that appears in the dialog (a status or an alert, a notice raised while it is
    // open) is scrolled into view, so a result is never left under the fold of a long dialog.
    const showOutcomes = (records: MutationRecord[]) => {
      let outcome: HTMLElement | null = null;
      for (const r of records)
        for (const node of r.addedNodes) {
          if (!(node instanceof HTMLElement)) continue;
          const found = node.matches('[role="status"], [role="alert"]')
            ? node
            : node.querySelector<HTMLElement>('[role="status"], [role="alert"]');
          if (found) outcome = found;
        }
      outcome?.scrollIntoView({ block: "nearest" });
    };

    const watcher = new MutationObserver((records) => {
      place();
      restore();
      watchParts();
      measure();
      showOutcomes(records);
    });
    watcher.observe(root, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ["disabled", "hidden", "open", "inert", "class", "style"],
    });
    // The browser may drop focus from a control that became unusable only when it next renders.
    let frame = 0;
    const onFocusOut = (event: FocusEvent) => {
      if (event.relatedTarget) return;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => {
        if (document.hasFocus()) restore();
      });
    };
    // A native listener, not React's: keys pressed in what other parts of the page render into this
    // dialog (the notices raised while it is open) reach it through the page, not React's tree.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !busyNow.current) {
        event.stopPropagation();
        close.current();
        return;
      }
      if (event.key !== "Tab" || event.defaultPrevented || popover) return;
      const items = focusableIn(root);
      // Focus moves along this list itself rather than leaving it to the browser, whose idea of the
      // next control can lie past the dialog's end (a control it skips that this list counts).
      event.preventDefault();
      if (items.length === 0) return;
      const at = items.indexOf(document.activeElement as HTMLElement);
      const next = event.shiftKey
        ? at <= 0
          ? items.length - 1
          : at - 1
        : at === -1 || at === items.length - 1
          ? 0
          : at + 1;
      items[next]!.focus();
    };
    root.addEventListener("keydown", onKeyDown);
    root.addEventListener("focusin", remember);
    root.addEventListener("focusout", onFocusOut);
    // Keys pressed while focus sits outside (the page body after a control vanished) still belong here.
    const onDocumentKey = (event: KeyboardEvent) => {
      if (!innermost() || root.contains(document.activeElement)) return;
      // Focus on another control of the page is the user's: the popover leaves its keys alone.
      if (popover && !focusLost(root)) return;
      if (event.key === "Escape" && !busyNow.current) {
        event.preventDefault();
        close.current();
      } else if (event.key === "Tab" && focusLost(root) && !popover) {
        event.preventDefault();
        const items = focusableIn(root);
        (((event.shiftKey ? items.at(-1) : items[0]) ?? root) as HTMLElement).focus();
      }
    };
    document.addEventListener("keydown", onDocumentKey, true);

    return () => {
      watcher.disconnect();
      held.disconnect();
      cancelAnimationFrame(frame);
      root.removeEventListener("keydown", onKeyDown);
      root.removeEventListener("focusin", remember);
      root.removeEventListener("focusout", onFocusOut);
      document.removeEventListener("keydown", onDocumentKey, true);
      openPanels.splice(openPanels.indexOf(root), 1);
      dialogsChanged();
      // A popover gives focus back only when it held it (or it fell to the page with it).
      const active = document.activeElement;
      const hadFocus = !active || active === document.body || !active.isConnected || root.contains(active);
      if (previous?.isConnected && (!popover || hadFocus)) previous.focus();
    };
  }, []);

  if (inline)
    return (
      <section ref={setPanel} className={className} role="dialog" aria-label={label}>
        {children}
      </section>
    );

  if (modeless)
    return (
      <div ref={setPanel} className={className} role="dialog" aria-label={label} tabIndex={-1} style={style}>
        {children}
      </div>
    );

  return (
    <div
      className="modal-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget && !busy) close.current();
      }}
    >
      <div
        ref={setPanel}
        className={`modal ${className}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={style}
      >
        {children}
        <div className="modal__notices" />
      </div>
    </div>
  );
}
