import { useApp } from "../../store/appStore";

export function Notices() {
  const notices = useApp((s) => s.notices);
  const dismiss = useApp((s) => s.dismissNotice);
  return (
    <div className="notices" aria-live="polite">
      {notices.map((n) => (
        <div
          key={n.id}
          className={`notice notice--${n.kind}`}
          role={n.kind === "error" ? "alert" : "status"}
          data-kind={n.kind}
        >
          <span className="notice__text">{n.text}</span>
          {n.repeats > 1 && <span className="notice__repeats">×{n.repeats}</span>}
          <button type="button" className="notice__close" aria-label="Dismiss" onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
