// The AI studio's peers for browser tests: a home folder in which the local image engine is
// complete (the stand-in tools in ".local/bin" and a tiny model in the Hugging Face hub cache, as
// a finished set-up leaves them), and the HTTPS stand-in of the OpenAI images API.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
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

const peerScript = path.join(import.meta.dirname, "..", "..", "tests/tools/openai_peer.py");

/** The stand-in with a fresh self-signed certificate; resolves with its port once it listens. */
export async function startOpenAiPeer(dir: string, onClose: (step: () => unknown) => void) {
  await mkdir(path.join(dir, "control"), { recursive: true });
  const made = spawnSync("openssl", [
    ...["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2"],
    ...["-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
    ...["-keyout", path.join(dir, "key.pem"), "-out", path.join(dir, "cert.pem")],
  ]);
  assert.equal(made.status, 0, made.stderr.toString());
  const child = spawn(
    "python3",
    [peerScript, path.join(dir, "cert.pem"), path.join(dir, "key.pem"), path.join(dir, "control")],
    {
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  onClose(() => child.kill("SIGKILL"));
  const port = await new Promise<number>((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const m = /listening (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`the OpenAI stand-in exited (${code}): ${out}`)));
  });
  return { port, cert: path.join(dir, "cert.pem"), requests: path.join(dir, "control/requests.jsonl") };
}
