import { useEffect } from "react";
import { useUi } from "../../store/uiStore";

const toastMs = 1600;

export function Toast() {
  const toast = useUi((s) => s.toast);
  const clearToast = useUi((s) => s.clearToast);
  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(() => clearToast(toast.id), toastMs);
    return () => window.clearTimeout(timer);
  }, [toast, clearToast]);
  return (
    <div className="toast-region" role="status" aria-live="polite">
      {toast && <div className="toast">{toast.text}</div>}
    </div>
  );
}
