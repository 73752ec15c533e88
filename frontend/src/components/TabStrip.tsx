// A row of tab buttons over the one panel that shows the chosen tab.
import type { ReactNode } from "react";

export type TabListProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' element ids; without it the buttons have none. */
  idPrefix?: string;
  tabs: readonly { id: T; label: string }[];
  selected: T;
  onSelect: (tab: T) => void;
  /** The id of the panel the tabs show, for their aria-controls. */
  panelId?: string;
  className?: string;
  /** The class of a tab button, chosen or not. */
  tabClassName?: (chosen: boolean) => string;
};

const ghostTab = () => "button button--ghost";

/**
 * The row of tab buttons alone, for a screen that lays out the panel itself: a tab strip's panel
 * sits below its row, where a screen may put its row in a bar of its own.
 */
export function TabList<T extends string>({
  label,
  idPrefix,
  tabs,
  selected,
  onSelect,
  panelId,
  className = "biz-tabs",
  tabClassName = ghostTab,
}: TabListProps<T>) {
  return (
    <div role="tablist" aria-label={label} className={className}>
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          id={idPrefix === undefined ? undefined : `${idPrefix}-tab-${t.id}`}
          aria-selected={selected === t.id}
          aria-controls={panelId}
          className={tabClassName(selected === t.id)}
          onClick={() => onSelect(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}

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
      <TabList
        label={label}
        idPrefix={idPrefix}
        tabs={tabs}
        selected={selected}
        onSelect={onSelect}
        panelId={panelId}
      />
      <div role="tabpanel" id={panelId} aria-labelledby={`${idPrefix}-tab-${selected}`}>
        {children}
      </div>
    </div>
  );
}
