// Moving pictures between PNG bytes, image elements and RGBA arrays in the browser.
import type { Rgba } from "./rescueImage";

export function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((done, fail) => {
    const img = new Image();
    img.onload = () => done(img);
    img.onerror = () => fail(new Error("The picture could not be loaded."));
    img.src = url;
  });
}

export function canvasOf(width: number, height: number): [HTMLCanvasElement, CanvasRenderingContext2D] {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");
  if (!g) throw new Error("This page cannot draw pictures.");
  return [canvas, g];
}

export function pngOf(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  return new Promise((done, fail) =>
    canvas.toBlob((blob) => {
      if (!blob) return fail(new Error("The picture could not be encoded."));
      void blob.arrayBuffer().then((b) => done(new Uint8Array(b)), fail);
    }, "image/png"),
  );
}

export async function rgbaPng(p: Rgba): Promise<Uint8Array> {
  const [canvas, g] = canvasOf(p.width, p.height);
  g.putImageData(new ImageData(new Uint8ClampedArray(p.data), p.width, p.height), 0, 0);
  return pngOf(canvas);
}

/** A picture file's bytes decoded to RGBA; `what` names it in the error. */
export async function decodePicture(bytes: Uint8Array, what: string): Promise<Rgba> {
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes as BlobPart]));
  } catch {
    throw new Error(`The ${what} is not a picture this program can read.`);
  }
  const [, g] = canvasOf(bitmap.width, bitmap.height);
  g.drawImage(bitmap, 0, 0);
  bitmap.close();
  const d = g.getImageData(0, 0, g.canvas.width, g.canvas.height);
  return { width: d.width, height: d.height, data: d.data };
}
