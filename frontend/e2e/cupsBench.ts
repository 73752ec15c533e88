// A private CUPS scheduler for the browser tests, like the back end's tests/testing/cups_bench: its
// own configuration, spool and state under a fresh folder, listening only on a socket there, with
// file devices allowed. `env` points a quorvex-web (and every CUPS tool it runs) at it.
//
// Queues made at start:
//   Plain      file:///dev/null, enabled, accepting
//   Described  file:///dev/null, enabled, description "Front desk printer"
//   Stopped    file:///dev/null, disabled
import { execFileSync, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, copyFile, mkdir, readdir, symlink, writeFile } from "node:fs/promises";
import path from "node:path";

const libDir = "/usr/lib/cups";
const dataDir = "/usr/share/cups";

export type CupsBench = { env: Record<string, string>; stop: () => Promise<void> };

/** Why a private scheduler cannot run here, or null when it can. */
export function missingCups(): string | null {
  for (const tool of ["/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lpstat"])
    if (!existsSync(tool)) return `${tool} is missing: install Debian's cups-daemon and cups-client`;
  return null;
}

export async function startCupsBench(root: string): Promise<CupsBench> {
  await mkdir(root, { recursive: true });
  // The scheduler runs backends as the unprivileged "lp" user when it runs as root.
  await chmod(root, 0o755);
  for (const d of ["conf/ppd", "conf/ssl", "bin", "data", "cache", "state", "spool/tmp", "log"]) {
    await mkdir(path.join(root, d), { recursive: true, mode: 0o755 });
  }
  for (const d of ["backend", "cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"])
    if (existsSync(path.join(libDir, d))) await symlink(path.join(libDir, d), path.join(root, "bin", d));
  for (const entry of await readdir(dataDir))
    await symlink(path.join(dataDir, entry), path.join(root, "data", entry));
  for (const f of ["raw.types", "raw.convs"])
    if (existsSync(path.join("/etc/cups", f)))
      await copyFile(path.join("/etc/cups", f), path.join(root, "conf", f));

  const socket = path.join(root, "cupsd.sock");
  const conf = path.join(root, "conf", "cupsd.conf");
  const files = path.join(root, "conf", "cups-files.conf");
  await writeFile(
    conf,
    `Listen ${socket}\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\nMaxJobs 0\n` +
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" +
      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
  );
  const dirs: [string, string][] = [
    ["ServerRoot", "conf"],
    ["ServerBin", "bin"],
    ["DataDir", "data"],
    ["CacheDir", "cache"],
    ["StateDir", "state"],
    ["RequestRoot", "spool"],
    ["TempDir", "spool/tmp"],
    ["AccessLog", "log/access_log"],
    ["PageLog", "log/page_log"],
    ["Printcap", "state/printcap"],
  ];
  await writeFile(
    files,
    "FileDevice Yes\nErrorLog stderr\n" +
      dirs.map(([key, rel]) => `${key} ${path.join(root, rel)}\n`).join("") +
      `DocumentRoot ${dataDir}/doc-root\n`,
  );

  const daemon = spawn("/usr/sbin/cupsd", ["-f", "-c", conf, "-s", files], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  const exited = new Promise<void>((resolve) => daemon.once("exit", () => resolve()));
  let log = "";
  await new Promise<void>((resolve, reject) => {
    daemon.stderr.on("data", (chunk: Buffer) => {
      log += chunk.toString();
      // The scheduler logs this once its socket listens.
      if (log.includes("Listening to ")) resolve();
    });
    daemon.once("exit", () => reject(new Error(`the private cupsd did not start:\n${log}`)));
  });
  const env = { CUPS_SERVER: socket, CUPS_SERVERROOT: path.join(root, "conf") };
  const stop = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill("SIGTERM");
    await exited;
  };
  try {
    const lpadmin = (...args: string[]) =>
      execFileSync("/usr/sbin/lpadmin", args, { env: { ...process.env, ...env }, stdio: "pipe" });
    lpadmin("-p", "Plain", "-v", "file:///dev/null", "-E");
    lpadmin("-p", "Described", "-v", "file:///dev/null", "-E", "-D", "Front desk printer");
    lpadmin("-p", "Stopped", "-v", "file:///dev/null");
  } catch (error) {
    await stop();
    throw error;
  }
  return { env, stop };
}
