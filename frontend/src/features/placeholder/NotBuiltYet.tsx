import type { ReactNode } from "react";
import { StatusLine } from "../../components/StatusLine";
import { joinList } from "../../model/text";
import { currentDestination } from "../../model/workspaces";
import { useApp } from "../../store/appStore";
import { useSplashReleased } from "../../store/splashState";

export type NotBuiltYetProps = { title?: string; children?: ReactNode; className?: string };

/** How the start-up reads went: a count while they run, then the ones that failed. */
export function StartupReads() {
  const total = useApp((s) => s.bootTotal);
  const pending = useApp((s) => s.bootPending.length);
  const failedReads = useApp((s) => s.bootFailed);
  const released = useSplashReleased();
  const finished = total - pending;
  const loaded = finished - failedReads.length;
  return (
    <>
      <StatusLine
        label="Start-up reads"
        pendingText="starting…"
        value={released ? `${finished} of ${total} done, ${loaded} loaded` : undefined}
      />
      {released && failedReads.length > 0 && (
        <p className="not-built__failed" role="alert">
          Failed start-up reads: {failedReads.length}: {joinList(failedReads)}
        </p>
      )}
    </>
  );
}

/** Stands in for a workspace that this build does not have yet, inside the frame. */
export function NotBuiltYet({ title, children, className = "" }: NotBuiltYetProps) {
  const area = useApp((s) => s.area);
  const printMode = useApp((s) => s.printMode);
  const label = title ?? currentDestination(area, printMode).label;
  return (
    <main className={`not-built ${className}`} data-testid="not-built">
      <h2>{label}</h2>
      <p>{label} is not built yet in this build.</p>
      <StartupReads />
      {children}
    </main>
  );
}
