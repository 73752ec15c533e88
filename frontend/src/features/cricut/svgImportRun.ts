// Reading an SVG file into layers, off the page's thread: a file at the importer's limits takes
// over a second to read, and the window must keep answering meanwhile. Where no worker can run (the
// unit tests' Node), the same reading runs in place.
import { candidateSizes, importSvg } from "../../model/svgImport";
import type { SvgImport } from "../../model/svgImport";

export type SvgReading = { first: SvgImport; candidates: ReturnType<typeof candidateSizes> };

/** The reading at 96 px per inch, and for a px-sized file the sizes its maker may have meant. */
export function readSvg(text: string): SvgReading {
  const first = importSvg(text, 96);
  const candidates = first.ok && first.pxSized ? candidateSizes(text) : [];
  return { first, candidates };
}

export function readSvgOffThread(text: string): Promise<SvgReading> {
  if (typeof Worker === "undefined") return Promise.resolve(readSvg(text));
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./svgImport.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<SvgReading>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(event.message || "the SVG reader stopped"));
    };
    worker.postMessage(text);
  });
}
