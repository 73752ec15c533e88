// A private CUPS scheduler for the browser tests: its own configuration, spool and state under a
// scratch folder, listening only on a socket there, with file devices allowed. The environment it
// returns points CUPS tools (and a quorvex-web started with it) at this daemon and nothing else.
import { execFileSync, spawn } from "node:child_process";
import type { ChildProcess } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import path from "node:path";

const cupsLib = "/usr/lib/cups";
const cupsData = "/usr/share/cups";
const startLimitMs = 30_000;
const gt3Ppd = path.join(import.meta.dirname, "..", "..", "tests", "fixtures", "cups", "brother-gt3.ppd");

export type Cupsd = {
  env: { CUPS_SERVER: string; CUPS_SERVERROOT: string };
  /**
   * Adds a raw queue writing its jobs to `uri`: enabled and accepting unless `stopped`, with an
   * optional description.
   */
  addQueue(name: string, uri: string, options?: { description?: string; stopped?: boolean }): void;
  /**
   * Adds an enabled queue with the Brother GT-3 test driver (tests/fixtures/cups) whose filter
   * passes each page through unchanged into the file `out`.
   */
  addGt3FileQueue(name: string, out: string): void;
  /**
   * What `lpinfo` offers through the fake usb backend: each device by its URI and IEEE 1284 id
   * ("MFG:EPSON;MDL:L800;").
   */
  setUsbPrinters(printers: { uri: string; deviceId: string }[]): void;
  /**
   * Adds an enabled raw queue whose backend writes each job, exactly as CUPS hands it over, to the
   * file `out` (under a temporary name first, renamed when whole). The folder of `out` and every
   * folder above it must be open to the scheduler's unprivileged user.
   */
  addRawFileQueue(name: string, out: string): void;
  /** Adds an enabled queue writing to `uri` with the driver description `ppd`. */
  addPpdQueue(name: string, uri: string, ppd: string): void;
  /** The request ids the daemon has completed or holds for a queue, as lpstat lists them. */
  jobs(queue: string): string[];
  stop(): Promise<void>;
};

/** Why the daemon cannot run here, or null. */
export function missingCupsd(): string | null {
  for (const tool of ["/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lpstat"])
    if (!existsSync(tool)) return `${tool} is missing: install Debian's cups-daemon and cups-client`;
  return null;
}

export async function startCupsd(root: string): Promise<Cupsd> {
  // The scheduler runs backends as an unprivileged user when it runs as root.
  mkdirSync(root, { recursive: true });
  chmodSync(root, 0o755);
  for (const d of [
    "conf",
    "conf/ppd",
    "conf/ssl",
    "bin",
    "bin/backend",
    "data",
    "cache",
    "state",
    "spool",
    "spool/tmp",
    "log",
  ]) {
    mkdirSync(path.join(root, d), { recursive: true });
    chmodSync(path.join(root, d), 0o755);
  }
  for (const d of ["cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"])
    if (existsSync(path.join(cupsLib, d))) symlinkSync(path.join(cupsLib, d), path.join(root, "bin", d));
  // A fake usb backend lists the devices of the file "usb-devices" (none at first) and swallows a
  // job; CUPS's own ipp and dnssd backends let queues print to network URIs (they only run for a
  // job).
  writeFileSync(
    path.join(root, "bin/backend/usb"),
    '#!/bin/sh\nif [ $# -eq 0 ]; then\n  list="$(dirname "$0")/../../usb-devices"\n  [ -f "$list" ] && cat "$list"\n  exit 0\nfi\ncat >/dev/null\n',
  );
  chmodSync(path.join(root, "bin/backend/usb"), 0o755);
  writeFileSync(path.join(root, "usb-devices"), "");
  for (const scheme of ["ipp", "dnssd"])
    if (existsSync(path.join(cupsLib, "backend", scheme)))
      symlinkSync(path.join(cupsLib, "backend", scheme), path.join(root, "bin/backend", scheme));
  for (const entry of readdirSync(cupsData))
    symlinkSync(path.join(cupsData, entry), path.join(root, "data", entry));
  for (const f of ["raw.types", "raw.convs"])
    if (existsSync(path.join("/etc/cups", f)))
      copyFileSync(path.join("/etc/cups", f), path.join(root, "conf", f));

  // The capture backend of addRawFileQueue; run as the unprivileged user (mode 0755).
  writeFileSync(
    path.join(root, "bin/backend/capture"),
    '#!/bin/sh\nif [ $# -eq 0 ]; then exit 0; fi\nout="${DEVICE_URI#capture:}"\n' +
      'if [ $# -ge 6 ]; then cat "$6" >"$out.part"; else cat >"$out.part"; fi || exit 1\nmv "$out.part" "$out"\n',
  );
  chmodSync(path.join(root, "bin/backend/capture"), 0o755);
  const socket = path.join(root, "cupsd.sock");
  writeFileSync(
    path.join(root, "conf/cupsd.conf"),
    `Listen ${socket}\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\nMaxJobs 0\n` +
      "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n" +
      "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n",
  );
  const dir = (d: string) => path.join(root, d);
  writeFileSync(
    path.join(root, "conf/cups-files.conf"),
    [
      "FileDevice Yes",
      "ErrorLog stderr",
      `ServerRoot ${dir("conf")}`,
      `ServerBin ${dir("bin")}`,
      `DataDir ${dir("data")}`,
      `CacheDir ${dir("cache")}`,
      `StateDir ${dir("state")}`,
      `RequestRoot ${dir("spool")}`,
      `TempDir ${dir("spool/tmp")}`,
      `AccessLog ${dir("log/access_log")}`,
      `PageLog ${dir("log/page_log")}`,
      `Printcap ${dir("state/printcap")}`,
      `DocumentRoot ${cupsData}/doc-root`,
      "",
    ].join("\n"),
  );

  const child: ChildProcess = spawn(
    "/usr/sbin/cupsd",
    ["-f", "-c", dir("conf/cupsd.conf"), "-s", dir("conf/cups-files.conf")],
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  let log = "";
  await new Promise<void>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`the private cupsd did not start:\n${log}`)),
      startLimitMs,
    );
    child.stderr!.on("data", (chunk: Buffer) => {
      log += chunk.toString();
      if (log.includes("Listening to ")) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.once("exit", () => {
      clearTimeout(timer);
      reject(new Error(`the private cupsd ended at start:\n${log}`));
    });
  });

  const env = { CUPS_SERVER: socket, CUPS_SERVERROOT: dir("conf") };
  const tool = (name: string, args: string[]) =>
    execFileSync(name, args, {
      env: { ...process.env, ...env },
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
  return {
    env,
    addQueue(name, uri, options = {}) {
      const args = ["-p", name, "-v", uri];
      if (!options.stopped) args.push("-E");
      if (options.description) args.push("-D", options.description);
      tool("lpadmin", args);
    },
    addGt3FileQueue(name, out) {
      const ppd = readFileSync(gt3Ppd, "utf8");
      const filter = '*cupsFilter2: "image/png application/vnd.cups-raw 0 -"';
      if (!ppd.includes(filter)) throw new Error("the GT-3 test driver has no pass-through filter line");
      const own = path.join(root, `${name}-file.ppd`);
      writeFileSync(
        own,
        ppd.replace(filter, '*cupsFilter2: "image/png application/vnd.cups-raw 0 gziptoany"'),
      );
      // The filter runs as the scheduler's unprivileged user and writes the file.
      chmodSync(path.dirname(out), 0o777);
      tool("lpadmin", ["-p", name, "-v", `file://${out}`, "-P", own, "-E"]);
    },
    setUsbPrinters(printers) {
      writeFileSync(
        path.join(root, "usb-devices"),
        printers
          .map((p) => `direct ${p.uri} "Fake printer" "Fake printer USB" "${p.deviceId}" ""\n`)
          .join(""),
      );
    },
    addRawFileQueue(name, out) {
      tool("lpadmin", ["-p", name, "-v", `capture:${out}`, "-E"]);
    },
    addPpdQueue(name, uri, ppd) {
      tool("lpadmin", ["-p", name, "-v", uri, "-P", ppd, "-E"]);
    },
    jobs: (queue) =>
      tool("lpstat", ["-W", "all", "-o", queue])
        .split("\n")
        .map((line) => line.split(/\s+/)[0]!)
        .filter(Boolean),
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}
