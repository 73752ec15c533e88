import { useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";

export type ConfirmButtonProps = {
  onConfirm: () => void;
  children: ReactNode;
  confirmLabel?: string;
  className?: string;
  disabled?: boolean;
  /** The name of the unarmed button when its face is a symbol ("×"). */
  ariaLabel?: string;
};

export const confirmArmMs = 3000;

/** Two steps for anything that deletes data or spends ink: the first press arms it for 3 s. */
export function ConfirmButton({
  onConfirm,
  children,
  confirmLabel = "Confirm?",
  className = "",
  disabled = false,
  ariaLabel,
}: ConfirmButtonProps) {
  const [armed, setArmed] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const disarm = () => {
    window.clearTimeout(timer.current);
    setArmed(false);
  };
  return (
    <button
      type="button"
      className={`button ${armed ? "button--armed" : ""} ${className}`}
      disabled={disabled}
      aria-label={armed ? undefined : ariaLabel}
      onBlur={disarm}
      onClick={(e) => {
        // The press is this button's alone: a card or row around it must not act on it too.
        e.stopPropagation();
        if (armed) {
          disarm();
          onConfirm();
          return;
        }
        setArmed(true);
        timer.current = window.setTimeout(() => setArmed(false), confirmArmMs);
      }}
    >
      {armed ? confirmLabel : children}
    </button>
  );
}
