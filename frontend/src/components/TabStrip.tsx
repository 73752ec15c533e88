// A row of tab buttons over the one panel that shows the chosen tab.
import type { ReactNode } from "react";

export type TabStripProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' and the panel's element ids. */
  idPrefix: string;
  /** Each tab's label; `content`, where given, is drawn in the button instead (a label with a count). */
  tabs: readonly { id: T; label: string; content?: ReactNode }[];
  selected: T;
  onSelect: (tab: T) => void;
  children: ReactNode;
  /** The classes of the whole strip, of the row of tabs and of one tab button. */
  className?: string;
  listClassName?: string;
  tabClassName?: (selected: boolean) => string;
};

const ghostTab = () => "button button--ghost";

export function TabStrip<T extends string>({
  label,
  idPrefix,
  tabs,
  selected,
  onSelect,
  children,
  className = "biz-workspace",
  listClassName = "biz-tabs",
  tabClassName = ghostTab,
}: TabStripProps<T>) {
  const panelId = `${idPrefix}-tabpanel`;
  return (
    <div className={className}>
      <div role="tablist" aria-label={label} className={listClassName}>
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`${idPrefix}-tab-${t.id}`}
            aria-selected={selected === t.id}
            aria-controls={panelId}
            className={tabClassName(selected === t.id)}
            onClick={() => onSelect(t.id)}
          >
            {t.content ?? t.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={panelId} aria-labelledby={`${idPrefix}-tab-${selected}`}>
        {children}
      </div>
    </div>
  );
}
