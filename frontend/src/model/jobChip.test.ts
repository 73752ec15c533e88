import { describe, expect, it } from "vitest";
import { jobChip } from "./jobChip";

describe("job state chip", () => {
  it.each([
    ["READY", true, "↗", "Sent", "neutral"],
    ["READY", false, "◉", "Ready", "neutral"],
    ["COMPLETE", true, "✓", "Complete", "good"],
    ["PRINTING", false, "▶", "Printing", "good"],
    ["HELD", false, "❙❙", "Held", "neutral"],
    ["RIP", false, "◷", "RIPping", "neutral"],
    ["ERROR", false, "▲", "Error", "danger"],
    ["CANCELED", false, "×", "Canceled", "neutral"],
    ["SOMETHING_NEW", false, "", "SOMETHING_NEW", "neutral"],
  ])("%s (sent %s) → %s %s", (status, sent, symbol, label, tone) => {
    expect(jobChip(status, sent)).toEqual({ symbol, label, tone });
  });
});
