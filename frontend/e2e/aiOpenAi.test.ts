// The AI studio with the user's own OpenAI key, against a real quorvex-web whose OpenAI engine is
// pointed (through its test hooks) at an HTTPS stand-in of the images API with its own certificate.
// No session bus: the key is kept in the private file of the data folder.
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import { cleanupInReverse, requirePrerequisites, startServer, stopServer } from "./harness";
import { startOpenAiPeer as startPeer } from "./aiPeers";
import { ipc, openWorkspace } from "./jobFixtures";

const requestsIn = async (file: string): Promise<{ path: string }[]> =>
  existsSync(file)
    ? (await readFile(file, "utf8"))
        .split("\n")
        .filter(Boolean)
        .map((l) => JSON.parse(l) as { path: string })
    : [];

test(
  "the OpenAI key connected, a request refused and one sent with consent, and the key removed",
  { timeout: 180_000 },
  async (t) => {
    requirePrerequisites();
    const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ai-openai-"));
    const defer = cleanupInReverse(t);
    defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
    const peer = await startPeer(path.join(scratch, "peer"), defer);
    const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
      HOME: path.join(scratch, "home"),
      QUORVEX_WEB_TEST_HOOKS: "1",
      QUORVEX_TEST_OPENAI_BASE: `https://127.0.0.1:${peer.port}/v1`,
      CURL_CA_BUNDLE: peer.cert,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(scratch, "no-bus")}`,
    });
    defer(() => stopServer(server));
    const { page, pageErrors } = await openWorkspace(server, scratch, "ai", defer);
    // The studio opens on the mode that needs no calibrated camera, and on this computer, where the
    // local tools cannot run, on the OpenAI key.
    const newDesign = page.getByRole("radio", { name: "New design (no shirt)" });
    await newDesign.waitFor();
    assert.equal(await newDesign.getAttribute("aria-checked"), "true");
    const card = page.getByRole("region", { name: "AI engine" });
    await page.waitForFunction(
      () =>
        Array.from(document.querySelectorAll<HTMLInputElement>("input[type=radio]")).find((r) =>
          r.parentElement?.textContent?.includes("My own OpenAI key"),
        )?.checked === true,
    );
    assert.equal(await card.getByText("Quorvex never sees it", { exact: false }).count(), 0);
    await card.getByRole("button", { name: "About local AI" }).click();
    const about = page.getByRole("dialog", { name: "About free local AI" });
    assert.equal(
      await about.locator("h2 + p").textContent(),
      "Local AI needs mflux, which runs only on a Mac with an Apple chip (M1 or newer). It cannot run on this computer: use your own OpenAI key in the AI engine card instead.",
    );
    await about.getByRole("button", { name: "Close" }).click();
    await about.waitFor({ state: "detached" });

    const key = "sk-test-0123456789abcdefwxyz";
    const field = card.getByLabel("OpenAI API key");
    await field.fill(key);
    await card.getByRole("button", { name: "Connect" }).click();
    // No keyring answers here: the notice names the file the key went to.
    await page
      .getByText(
        /^OpenAI key saved in a private file in this app's data folder \(ends in \S*wxyz\)\. No desktop keyring answered\.$/,
      )
      .waitFor();
    await card.getByText(/^Connected, ends in \S*wxyz/).waitFor();
    await page.waitForFunction(() => document.activeElement?.textContent === "Disconnect");
    assert.equal(await ipc<string | null>(server, "get_setting", { key: "ai.engine" }), "OPENAI");

    // "Send to OpenAI?" refused sends nothing; accepted sends one consented request.
    const designer = page.getByRole("region", { name: "AI Designer" });
    await designer.getByLabel("Your design idea").fill("a paper boat");
    // The question holds the request until it is answered.
    const question = page.waitForEvent("dialog");
    const clicked = designer.getByRole("button", { name: "Make image" }).click();
    const dialog = await question;
    const asked = dialog.message();
    await dialog.dismiss();
    await clicked;
    assert.match(asked, /^Send to OpenAI\?[\s\S]*Your key, your bill/);
    assert.deepEqual(await requestsIn(peer.requests), []);

    page.once("dialog", (d) => void d.accept());
    await designer.getByRole("button", { name: "Make image" }).click();
    await designer.getByLabel("Print width (mm)").waitFor();
    const sent = await requestsIn(peer.requests);
    assert.deepEqual(
      sent.map((r) => r.path),
      ["/v1/images/generations"],
    );
    assert.ok(await designer.getByRole("img", { name: "AI result: a paper boat" }).isVisible());

    await card.getByRole("button", { name: "Disconnect" }).click();
    await page
      .getByText("Your OpenAI key was removed from the private file in this app's data folder.")
      .waitFor();
    await page.waitForFunction(
      () => (document.activeElement as HTMLInputElement | null)?.type === "password",
    );
    // The local tools cannot run here, so the engine stays on the key, whose form now waits for one.
    assert.equal(await ipc<string | null>(server, "get_setting", { key: "ai.engine" }), "OPENAI");
    assert.equal(await card.getByRole("radio", { name: /^My own OpenAI key/ }).isChecked(), true);
    assert.deepEqual(pageErrors, []);
  },
);
