// A row of tab buttons over the one panel that shows the chosen tab.
import type { ReactNode } from "react";

export type TabListProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' element ids; without it the buttons have none. */
  idPrefix?: string;
  /** Each tab's label; `content`, where given, is drawn in the button instead (a label with a count). */
  tabs: readonly { id: T; label: string; content?: ReactNode }[];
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
          {t.content ?? t.label}
        </button>
      ))}
    </div>
  );
}

/**
 * The class names of the strip's parts, for a strip that is not a workspace's top row. Given, they
 * replace the workspace look: a part without a name here has no class.
 */
export type TabStripClasses = {
  strip?: string;
  bar?: string;
  list?: string;
  /** A tab button's class, or the class of a tab chosen or not. */
  tab?: string | ((chosen: boolean) => string);
  panel?: string;
};

export type TabStripProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' and the panel's element ids. */
  idPrefix: string;
  /** Each tab's label; `content`, where given, is drawn in the button instead (a label with a count). */
  tabs: readonly { id: T; label: string; content?: ReactNode }[];
  selected: T;
  onSelect: (tab: T) => void;
  children: ReactNode;
  classes?: TabStripClasses;
  /** Shown after the tab list, in one bar (`classes.bar`) with it. */
  beside?: ReactNode;
};

export function TabStrip<T extends string>({
  label,
  idPrefix,
  tabs,
  selected,
  onSelect,
  children,
  classes,
  beside,
}: TabStripProps<T>) {
  const panelId = `${idPrefix}-tabpanel`;
  const list = (
    <TabList
      label={label}
      idPrefix={idPrefix}
      tabs={tabs}
      selected={selected}
      onSelect={onSelect}
      panelId={panelId}
      className={classes ? (classes.list ?? "") : undefined}
      tabClassName={
        classes
          ? (chosen) => (typeof classes.tab === "function" ? classes.tab(chosen) : (classes.tab ?? ""))
          : undefined
      }
    />
  );
  return (
    <div className={classes ? classes.strip : "biz-workspace"}>
      {beside === undefined ? (
        list
      ) : (
        <div className={classes?.bar}>
          {list}
          {beside}
        </div>
      )}
      <div
        role="tabpanel"
        id={panelId}
        aria-labelledby={`${idPrefix}-tab-${selected}`}
        className={classes?.panel}
      >
        {children}
      </div>
    </div>
  );
}
