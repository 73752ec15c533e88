// The full-size separation: decode, separate, encode. Runs in the lab's worker where the browser
// has one, else on the page (the same code either way).
import type { SeparationSettings } from "./separation";
import { separate } from "./separation";

export type FullSizeRequest = { source: Blob; settings: SeparationSettings; dpi: number };
export type FullSizeReply =
  { kind: "done"; png: ArrayBuffer; width: number; height: number } | { kind: "failed"; message: string };

export async function separateFullSize(req: FullSizeRequest): Promise<FullSizeReply> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(req.source, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
  } catch {
    return { kind: "failed", message: "The artwork could not be decoded" };
  }
  const { width, height } = bitmap;
  const canvas = new OffscreenCanvas(width, height);
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return { kind: "failed", message: "PNG encoding failed" };
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  const image = ctx.getImageData(0, 0, width, height);
  separate(image.data, image.data, width, req.settings, req.dpi);
  ctx.putImageData(image, 0, 0);
  try {
    const blob = await canvas.convertToBlob({ type: "image/png" });
    return { kind: "done", png: await blob.arrayBuffer(), width, height };
  } catch {
    return { kind: "failed", message: "PNG encoding failed" };
  }
}

/** Runs the full-size pass in a worker, one per pass, ended when it answers. */
export function separateInWorker(req: FullSizeRequest): Promise<FullSizeReply> {
  if (typeof Worker === "undefined") return separateFullSize(req);
  return new Promise((resolve) => {
    const worker = new Worker(new URL("./separation.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (event: MessageEvent<FullSizeReply>) => {
      worker.terminate();
      resolve(event.data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      resolve({ kind: "failed", message: event.message || "The separation could not run" });
    };
    worker.postMessage(req);
  });
}
