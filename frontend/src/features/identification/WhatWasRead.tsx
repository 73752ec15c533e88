// What an identification read from a device, exactly as it was sent and answered.
import type { Fingerprint } from "../../api/records.gen";

/** "What was read (<local time>…)": each exchange as "> sent" and "< reply" lines. */
export function WhatWasRead({ fingerprint, where }: { fingerprint: Fingerprint; where?: string }) {
  const lines = fingerprint.exchanges.flatMap((e) => [`> ${e.sent}`, ...e.reply.map((r) => `< ${r}`)]);
  const time = new Date(fingerprint.capturedAt).toLocaleString();
  return (
    <details className="idn-read">
      <summary>
        What was read ({time}
        {where ? `, ${where}` : ""})
      </summary>
      {lines.length === 0 ? <p>Nothing was read.</p> : <pre>{lines.join("\n")}</pre>}
    </details>
  );
}
