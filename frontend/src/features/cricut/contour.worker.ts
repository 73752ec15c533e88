// The worker that traces the contour cut line off the page's thread, so typing in the dialog's
// fields never waits for a trace.
import { traceContour } from "../../model/contourTrace";
import type { ContourMessage } from "./contourClient";

let source: { alpha: Uint8Array; width: number; height: number; dpi: number } | null = null;
self.onmessage = (event: MessageEvent<ContourMessage>) => {
  const m = event.data;
  if (m.type === "source") {
    source = m;
    return;
  }
  const trace = source
    ? traceContour(source.alpha, source.width, source.height, source.dpi, m.options)
    : { ok: false as const, error: "The design has not been rendered yet." };
  self.postMessage({ seq: m.seq, trace });
};
