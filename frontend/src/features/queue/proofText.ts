// Texts of the RIP proof that depend on the result: when it was ripped and whether that still holds.
import type { ChannelCoverage } from "../../api/records.gen";

/** "2026-05-04T10:22:31Z" → "2026-05-04 10:22": the first 16 characters with the "T" as a space. */
export const rippedAtText = (rippedAt: string) => rippedAt.slice(0, 16).replace("T", " ");

export function stalenessLine(stale: boolean, rippedAt: string): string {
  const at = rippedAtText(rippedAt);
  return stale
    ? `Settings have changed since this was ripped at ${at}. What you are looking at is NOT what would print now — re-RIP before trusting it.`
    : `Ripped at ${at}, and the job's settings have not changed since.`;
}

/** A channel's mean coverage as a percentage for its meter, held to 0 … 100. */
export const coveragePercent = (c: ChannelCoverage) =>
  Number.isFinite(c.coverage) ? Math.min(100, Math.max(0, c.coverage * 100)) : 0;
