// A row of tab buttons over the one panel that shows the chosen tab.
import type { ReactNode } from "react";

export type TabStripProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' and the panel's element ids. */
  idPrefix: string;
  tabs: readonly { id: T; label: string }[];
  selected: T;
  onSelect: (tab: T) => void;
  children: ReactNode;
};

export function TabStrip<T extends string>({
  label,
  idPrefix,
  tabs,
  selected,
  onSelect,
  children,
}: TabStripProps<T>) {
  const panelId = `${idPrefix}-tabpanel`;
  return (
    <div className="biz-workspace">
      <div role="tablist" aria-label={label} className="biz-tabs">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`${idPrefix}-tab-${t.id}`}
            aria-selected={selected === t.id}
            aria-controls={panelId}
            className="button button--ghost"
            onClick={() => onSelect(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={panelId} aria-labelledby={`${idPrefix}-tab-${selected}`}>
        {children}
      </div>
    </div>
  );
}
