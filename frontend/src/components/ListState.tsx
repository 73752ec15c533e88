import { StatusLine } from "./StatusLine";

export type ListStateProps = {
  label: string;
  loaded: boolean;
  failed: boolean;
  count: number;
  /** Text for a list that was read and holds nothing. */
  emptyText?: string;
};

/** Tells a list not read yet, read and empty, and one whose read failed apart. */
export function ListState({ label, loaded, failed, count, emptyText = "none yet" }: ListStateProps) {
  if (failed)
    return (
      <StatusLine
        label={label}
        error={loaded ? "could not be refreshed — showing the last list read" : "could not be read"}
      />
    );
  if (!loaded) return <StatusLine label={label} pendingText="not read yet" />;
  return <StatusLine label={label} value={count === 0 ? emptyText : `${count}`} />;
}
