// The discovery wizard's network section against the real back end, with stand-in printers
// (tests/tools/printer_peer.py) on a private address. The back end reads only local-network
// addresses, never loopback, so the whole test (the peers, quorvex-web and Chromium) runs in a
// network and mount namespace of its own: lo is up and also holds 10.77.0.1, which stands for a
// printer on the shop's network, and /run is empty, so the scan's avahi-browse reaches no daemon
// and the scan answers with its notes and no printers. The file re-runs itself in that namespace.
import { spawn } from "node:child_process";
import type { ChildProcessByStdio } from "node:child_process";
import { spawnSync } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import type { Readable } from "node:stream";
import { test } from "node:test";
import type { TestContext } from "node:test";
import assert from "node:assert/strict";
import {
  cleanupInReverse,
  openPage,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { ipc } from "./jobFixtures";

const printerAddress = "10.77.0.1";
const insideMarker = "QUORVEX_E2E_PRIVATE_NETWORK";
const peerScript = path.join(import.meta.dirname, "..", "..", "tests", "tools", "printer_peer.py");

if (process.env[insideMarker] !== "1") {
  test("the wizard's network section, in a private network", { timeout: 300_000 }, async (t) => {
    requirePrerequisites();
    if (spawnSync("unshare", ["-n", "-m", "true"]).status !== 0)
      return t.skip("network namespaces are not available here (unshare -n -m failed)");
    const setUp = `ip link set lo up && ip addr add ${printerAddress}/32 dev lo && mount -t tmpfs -o mode=0755 tmpfs /run && exec "$@"`;
    const env: NodeJS.ProcessEnv = { ...process.env, [insideMarker]: "1" };
    delete env.NODE_TEST_CONTEXT; // the inner run reports for itself, not to this runner
    const inner = spawn(
      "unshare",
      [
        "-n",
        "-m",
        "--",
        "sh",
        "-c",
        setUp,
        "sh",
        process.execPath,
        "--import",
        "tsx",
        "--test-reporter=spec",
        import.meta.filename,
      ],
      { env, stdio: ["ignore", "pipe", "pipe"] },
    );
    let output = "";
    inner.stdout.on("data", (c: Buffer) => (output += c.toString()));
    inner.stderr.on("data", (c: Buffer) => (output += c.toString()));
    const code = await new Promise<number | null>((resolve) => inner.once("exit", resolve));
    for (const line of output.trimEnd().split("\n")) t.diagnostic(line);
    assert.equal(code, 0, "the run in the private network failed (its report is above)");
  });
} else {
  test(
    "the wizard's network section reads printers on the network, read-only",
    { timeout: 240_000 },
    networkSection,
  );
}

type Peer = { port: number; requests(): Promise<{ line: string; headers: [string, string][] }[]> };

/** A stand-in printer on the private address, killed when the test ends. */
async function startPeer(
  dir: string,
  name: string,
  scenario: unknown,
  defer: (step: () => unknown) => void,
): Promise<Peer> {
  const scenarioFile = path.join(dir, `${name}.json`);
  const log = path.join(dir, `${name}.jsonl`);
  await writeFile(scenarioFile, JSON.stringify(scenario));
  await writeFile(log, "");
  const child: ChildProcessByStdio<null, Readable, Readable> = spawn(
    "python3",
    [peerScript, scenarioFile, log, printerAddress],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  defer(() => child.kill("SIGKILL"));
  const port = await new Promise<number>((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (c: Buffer) => {
      out += c.toString();
      const m = /^listening (\d+)$/m.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.once("exit", (code) => reject(new Error(`${name} peer exited (${code}): ${out}`)));
  });
  return {
    port,
    requests: async () =>
      (await readFile(log, "utf8"))
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l) as { line: string; headers: [string, string][] }),
  };
}

const route = (body: unknown) => ({ status: 200, body: JSON.stringify(body) });

async function networkSection(t: TestContext) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-netp-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const octo = await startPeer(
    scratch,
    "octoprint",
    {
      api_key: "k-123",
      routes: {
        "/api/version": route({ server: "1.9.3", api: "0.1" }),
        "/api/printer": route({ state: { text: "Operational" } }),
      },
    },
    defer,
  );
  const prusa = await startPeer(
    scratch,
    "prusalink",
    {
      digest: { user: "maker", password: "pw-456" },
      routes: {
        "/api/version": route({ text: "PrusaLink", firmware: "6.1.3", api: "2.0.0" }),
        "/api/v1/status": route({ printer: { state: "IDLE" } }),
      },
    },
    defer,
  );
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"));
  defer(() => stopServer(server));
  const { page, pageErrors } = await openPage(server, scratch, defer);

  const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
  const section = wizard.getByRole("region", { name: "On your network" });
  const form = section.getByRole("form", { name: "Add a network printer by address" });
  const address = form.getByLabel("Address (IP or host name)");
  const port = form.getByLabel("Port", { exact: true });
  const kind = form.getByLabel("Kind");
  const check = form.getByRole("button", { name: "Check" });
  const added = section.getByRole("list", { name: "Printers added by address" }).locator(":scope > li");
  const addedRow = (text: string) => added.filter({ hasText: text });

  await page.goto(server.pageUrl);
  await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
  await page.getByRole("button", { name: "Add Printer", exact: true }).click();
  await section.waitFor();

  await t.test("the scan shows what the back end answered: no printers, and why", async () => {
    await section.getByRole("button", { name: "Scan network" }).click();
    await section.getByRole("button", { name: "Scan network again" }).waitFor({ timeout: 60_000 });
    await section
      .getByText("No Klipper, OctoPrint, PrusaLink or IPP printers answered on this network during the scan.")
      .waitFor();
    await section
      .getByText(/^Browsing _\S+\._tcp failed/)
      .first()
      .waitFor();
    await section.getByText("Read-only: Quorvex does not control network printers yet.").waitFor();
  });

  await t.test(
    "the port follows the kind until typed, and a bad port or loopback sends nothing",
    async () => {
      assert.equal(await port.inputValue(), "7125");
      await kind.selectOption("octoPrint");
      assert.equal(await port.inputValue(), "80");
      assert.equal(await check.isDisabled(), true, "Check waits for an address");
      await address.fill(printerAddress);
      for (const bad of ["0", "65536", "80a"]) {
        await port.fill(bad);
        assert.equal(await port.getAttribute("aria-invalid"), "true");
        await check.click();
        await form
          .getByRole("alert")
          .filter({ hasText: "Port must be a whole number from 1 to 65535." })
          .waitFor();
      }
      await port.fill(String(octo.port));
      await kind.selectOption("prusaLink");
      await form
        .getByText("PrusaLink uses a user + password; if it asks, enter them on the printer below.")
        .waitFor();
      await kind.selectOption("octoPrint");
      assert.equal(await port.inputValue(), String(octo.port), "a typed port survives a change of kind");
      await address.fill("127.0.0.1");
      await check.click();
      await form
        .getByRole("alert")
        .filter({ hasText: "127.0.0.1 is this computer itself, not a printer on the network." })
        .waitFor();
      // A cleared field no longer carries the error of the address checked before.
      await address.fill("");
      await form
        .getByRole("alert")
        .filter({ hasText: "127.0.0.1 is this computer" })
        .waitFor({ state: "detached" });
      await address.fill("localhost");
      await check.click();
      await form
        .getByRole("alert")
        .filter({ hasText: "localhost is this computer itself, not a printer on the network." })
        .waitFor();
      assert.deepEqual(await octo.requests(), []);
      assert.equal(await added.count(), 0);
    },
  );

  await t.test(
    "an OctoPrint added by address asks for its key, which goes to the back end only",
    async () => {
      await address.fill(printerAddress);
      await check.click();
      const row = addedRow(`${printerAddress}:${octo.port}`);
      await row.getByText("Needs API key").waitFor();
      await row.getByText("Not yet verified for this model").waitFor();
      await section.getByText(`${printerAddress}: Needs API key`).waitFor();
      const key = row.getByLabel("OctoPrint API key");
      const read = row.getByRole("button", { name: "Read status" });
      assert.equal(await read.isDisabled(), true, "an empty key cannot be sent");
      await row.getByText(`Sent to ${printerAddress}:${octo.port} only, unencrypted over HTTP`).waitFor();
      await key.fill("k-123");
      await key.press("Enter");
      await row.getByText("Status read").waitFor();
      await row.getByText("OctoPrint version: 1.9.3").waitFor();
      await row.getByText("Printer state: Operational").waitFor();
      assert.equal(
        await row.getByLabel("OctoPrint API key").count(),
        0,
        "the form goes once the status reads",
      );
      const withKey = (await octo.requests()).filter((r) =>
        r.headers.some(([n, v]) => n === "X-Api-Key" && v === "k-123"),
      );
      assert.ok(withKey.length > 0, "the key reached the printer");
      assert.ok(
        (await octo.requests()).every((r) => r.line.startsWith("GET ")),
        "only GET requests",
      );
      const stored = await page.evaluate(
        () => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }),
      );
      assert.ok(!stored.includes("k-123"), "the page keeps no copy of the key");

      await row.getByRole("button", { name: "Forget API key" }).click();
      await row.getByRole("button", { name: "Forget API key" }).waitFor({ state: "detached" });
      const after = await ipc<{ needsCredentials: boolean }>(server, "read_network_printer_status", {
        family: "octoPrint",
        host: printerAddress,
        port: octo.port,
      });
      assert.equal(after.needsCredentials, true, "the back end forgot the key");
    },
  );

  await t.test("checking the same address again replaces its row", async () => {
    await form.getByLabel("API key (optional)").fill("k-123");
    const checked = page.waitForResponse((r) => r.url().endsWith("/ipc/check_network_printer_address"));
    await check.click();
    await checked;
    await addedRow(`${printerAddress}:${octo.port}`).getByText("Status read").waitFor();
    assert.equal(await form.getByLabel("API key (optional)").inputValue(), "", "the key field is cleared");
    assert.equal(await added.count(), 1);
  });

  await t.test(
    "Identify on a printer added by address reads it read-only as a network 3D printer",
    async () => {
      const row = addedRow(`${printerAddress}:${octo.port}`);
      const before = (await octo.requests()).length;
      await row.getByRole("button", { name: "Identify", exact: true }).click();
      const card = row.getByRole("article");
      await card.waitFor();
      // The family is confirmed only by a 2xx answer: "Quorvex can" would read "Not known" otherwise.
      assert.match(
        (await card.textContent()) ?? "",
        /Quorvex canRead status over the network with read-only requests\. Quorvex does not control network printers yet\./,
      );
      await card.getByText(/^What was read \(.*, saved on this computer only\)$/).click();
      const lines = await card.locator(".idn-read pre").innerText();
      assert.match(lines, /^> GET \//m);
      assert.match(lines, /^< HTTP 2\d\d/m);
      const asked = (await octo.requests()).slice(before);
      assert.ok(asked.length > 0 && asked.every((r) => r.line.startsWith("GET ")), "only GET requests");
    },
  );

  await t.test("a PrusaLink asks for its user and password", async () => {
    await kind.selectOption("prusaLink");
    await port.fill(String(prusa.port));
    await check.click();
    const row = addedRow(`${printerAddress}:${prusa.port}`);
    await row.getByText("Needs PrusaLink user + password").waitFor();
    assert.equal(await added.count(), 2);
    const read = row.getByRole("button", { name: "Read status" });
    await row.getByLabel("Password").fill("pw-456");
    assert.equal(await read.isDisabled(), true, "an empty user cannot be sent");
    await row.getByLabel("PrusaLink user").fill("maker");
    await read.click();
    await row.getByText("Status read").waitFor();
    await row.getByText("Firmware: 6.1.3").waitFor();
    await row.getByRole("button", { name: "Forget user + password" }).waitFor();
    assert.deepEqual(await severeAccessibilityFindings(page), []);
  });

  await t.test("the added printers outlive the wizard; Remove from list forgets one", async () => {
    await page.keyboard.press("Escape");
    await wizard.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Add Printer", exact: true }).click();
    await section.waitFor();
    assert.equal(await added.count(), 2);
    const forgotten = page.waitForResponse((r) => r.url().endsWith("/ipc/forget_network_printer_address"));
    await addedRow(`${printerAddress}:${prusa.port}`)
      .getByRole("button", { name: "Remove from list" })
      .click();
    await forgotten;
    await addedRow(`${printerAddress}:${prusa.port}`).waitFor({ state: "detached" });
    assert.equal(await added.count(), 1);
    // The back end forgot it too: reading it again is refused.
    await assert.rejects(
      ipc(server, "read_network_printer_status", {
        family: "prusaLink",
        host: printerAddress,
        port: prusa.port,
      }),
      /did not advertise a PrusaLink service in the last scan/,
    );
  });

  assert.deepEqual(pageErrors, []);
}
