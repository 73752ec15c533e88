// A scripted peer on a pty for the serial-link tests: a child process that prints "PTY <path>"
// first, then a line for each thing it received on the pty, which the test waits on.
import type { ChildProcess } from "node:child_process";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";

export type PtyPeer = {
  process: ChildProcess;
  ptyPath: string;
  /** Resolves with the arrival time (performance.now()) of the next received line that matches. */
  nextReceived(match: RegExp): Promise<number>;
};

/**
 * Starts the peer and waits for its pty's path; it is killed at the end of the test. `stdin` is
 * "pipe" for a peer the test also talks to; `received` turns a printed line into what it received.
 */
export async function startPtyPeer(
  defer: (step: () => unknown) => void,
  command: string,
  args: string[],
  {
    stdin = "ignore",
    received = (line) => line,
  }: { stdin?: "pipe" | "ignore"; received?: (line: string) => string } = {},
): Promise<PtyPeer> {
  const child = spawn(command, args, { stdio: [stdin, "pipe", "inherit"] });
  const exited = once(child, "exit");
  defer(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    return exited;
  });
  const waiters: { match: RegExp; resolve: (at: number) => void; reject: (e: Error) => void }[] = [];
  let first: ((line: string) => void) | null = null;
  const firstLine = new Promise<string>((resolve) => (first = resolve));
  // Read to the end: the peer blocks on a full pipe, and a blocked peer stops answering.
  const lines = createInterface({ input: child.stdout! });
  lines.on("line", (line) => {
    if (first) {
      first(line);
      first = null;
      return;
    }
    const at = performance.now();
    const text = received(line);
    for (let i = waiters.length - 1; i >= 0; i--) {
      if (waiters[i]!.match.test(text)) waiters.splice(i, 1)[0]!.resolve(at);
    }
  });
  lines.on("close", () => {
    for (const w of waiters.splice(0)) w.reject(new Error(`the peer ended before it received ${w.match}`));
  });
  const ptyPath = (await firstLine).replace(/^PTY /, "");
  return {
    process: child,
    ptyPath,
    nextReceived: (match) => new Promise((resolve, reject) => waiters.push({ match, resolve, reject })),
  };
}
