// Small pieces shared by the business screens.
import type { ReactNode } from "react";
import type { OrderStatus } from "../../api/records.gen";
import type { ProvenancedValue } from "./knownValue";
import { displayValue } from "./knownValue";
import { statusInfo } from "./orders";
import type { BadgeStyle } from "./orders";

export function Badge({
  style = "neutral",
  title,
  children,
}: {
  style?: BadgeStyle;
  title?: string;
  children: ReactNode;
}) {
  return (
    <span className={`biz-badge biz-badge--${style}`} title={title}>
      {children}
    </span>
  );
}

export const StatusBadge = ({ status }: { status: OrderStatus }) => {
  const info = statusInfo(status);
  return <Badge style={info.style}>{info.label}</Badge>;
};

export type MetricProps = { label: string; value: ReactNode; hint: string; warn?: boolean; testId?: string };

export function Metric({ label, value, hint, warn = false, testId }: MetricProps) {
  return (
    <div className={`biz-metric ${warn ? "biz-metric--warning" : ""}`} data-testid={testId}>
      <div className="biz-metric__label">{label}</div>
      <div className="biz-metric__value">{value}</div>
      <div className="biz-metric__hint muted">{hint}</div>
    </div>
  );
}

/** A known value with its origin, or "Not known" with the reason. */
export function KnownFigure<T>({
  label,
  value,
  format,
  testId,
}: {
  label: string;
  value: ProvenancedValue<T>;
  format: (v: T) => string;
  testId?: string;
}) {
  const shown = displayValue(value, format);
  return (
    <div className="biz-metric" data-testid={testId}>
      <div className="biz-metric__label">{label}</div>
      <div className="biz-metric__value" title={shown.tag}>
        {shown.text}
      </div>
      <div className="biz-metric__hint muted">{shown.tag}</div>
      {shown.caveat && <div className="biz-metric__caveat muted">{shown.caveat}</div>}
    </div>
  );
}

/** An editor form with its submit and cancel buttons; the submit button reads `busyText` while busy. */
export function EditorForm({
  label,
  busy,
  busyText,
  submitText,
  onSubmit,
  onCancel,
  children,
}: {
  label: string;
  busy: boolean;
  busyText: string;
  submitText: string;
  onSubmit: () => void;
  onCancel: () => void;
  children: ReactNode;
}) {
  return (
    <form
      className="biz-editor"
      aria-label={label}
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      {children}
      <div className="biz-editor__actions biz-actions">
        <button type="submit" className="button button--primary" disabled={busy}>
          {busy ? busyText : submitText}
        </button>
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}
