// A row of tab buttons over the one panel that shows the chosen tab.
import type { ReactNode } from "react";

/**
 * The class names of the strip's parts, for a strip that is not a workspace's top row. Given, they
 * replace the workspace look: a part without a name here has no class.
 */
export type TabStripClasses = { strip?: string; bar?: string; list?: string; tab?: string; panel?: string };

export type TabStripProps<T extends string> = {
  label: string;
  /** Prefix of the tab buttons' and the panel's element ids. */
  idPrefix: string;
  tabs: readonly { id: T; label: string }[];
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
    <div role="tablist" aria-label={label} className={classes ? classes.list : "biz-tabs"}>
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          id={`${idPrefix}-tab-${t.id}`}
          aria-selected={selected === t.id}
          aria-controls={panelId}
          className={classes ? classes.tab : "button button--ghost"}
          onClick={() => onSelect(t.id)}
        >
          {t.label}
        </button>
      ))}
    </div>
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
