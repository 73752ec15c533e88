export type StatusLineProps = {
  label: string;
  /** Shown when there is no error; `undefined` means the answer has not come yet. */
  value?: string;
  error?: string;
  pendingText?: string;
};

/** One labelled line that shows a value, a failure, or that the answer is still on its way. */
export function StatusLine({ label, value, error, pendingText = "…" }: StatusLineProps) {
  const state = error !== undefined ? "error" : value !== undefined ? "ready" : "pending";
  return (
    <p className={`status-line status-line--${state}`} data-state={state}>
      <span className="status-line__label">{label}: </span>
      <span className="status-line__value" role={state === "error" ? "alert" : undefined}>
        {error ?? value ?? pendingText}
      </span>
    </p>
  );
}
