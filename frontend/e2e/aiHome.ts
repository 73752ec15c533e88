// A home folder for quorvex-web in which the local image engine is complete: the stand-in tools
// in ".local/bin" and a tiny model in the Hugging Face hub cache, as a finished set-up leaves them.
import { copyFile, mkdir, writeFile } from "node:fs/promises";
import path from "node:path";

const standin = path.join(import.meta.dirname, "..", "..", "tests/tools/mflux_standin.py");

/** A home folder with both tools and a complete tiny model, as a finished set-up leaves it. */
export async function localAiHome(home: string): Promise<void> {
  const bin = path.join(home, ".local/bin");
  await mkdir(bin, { recursive: true });
  for (const tool of ["mflux-generate-flux2", "mflux-generate-flux2-edit"])
    await copyFile(standin, path.join(bin, tool));
  const model = path.join(home, ".cache/huggingface/hub/models--black-forest-labs--FLUX.2-klein-4B");
  for (const part of ["transformer", "text_encoder", "vae"]) {
    await mkdir(path.join(model, "snapshots/aaaa", part), { recursive: true });
    await writeFile(path.join(model, "snapshots/aaaa", part, "model.safetensors"), "weights");
  }
  await mkdir(path.join(model, "refs"), { recursive: true });
  await writeFile(path.join(model, "refs/main"), "aaaa");
}
