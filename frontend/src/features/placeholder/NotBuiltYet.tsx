import type { ReactNode } from "react";
import { StatusLine } from "../../components/StatusLine";
import { joinList } from "../../model/text";
import { currentDestination } from "../../model/workspaces";
import { useApp } from "../../store/appStore";
import { useSplashReleased } from "../../app/splashState";

export type NotBuiltYetProps = { title?: string; children?: ReactNode; className?: string };

/** Stands in for a workspace that this build does not have yet, inside the frame. */
export function NotBuiltYet({ title, children, className = "" }: NotBuiltYetProps) {
  const area = useApp((s) => s.area);
  const printMode = useApp((s) => s.printMode);
  const total = useApp((s) => s.bootTotal);
  const pending = useApp((s) => s.bootPending.length);
  const failedReads = useApp((s) => s.bootFailed);
  const released = useSplashReleased();
  const label = title ?? currentDestination(area, printMode).label;
  const finished = total - pending;
  const loaded = finished - failedReads.length;
  return (
    <main className={`not-built ${className}`} data-testid="not-built">
      <h2>{label}</h2>
      <p>{label} is not built yet in this build.</p>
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
      {children}
    </main>
  );
}
