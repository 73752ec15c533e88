// The AI studio against a real quorvex-web whose home folder holds the stand-in local image tools
// and a tiny model tree, so "Make image" runs the real tool runner and gets the stand-in's PNG.
import { mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import {
  cleanupInReverse,
  reachable,
  requirePrerequisites,
  severeAccessibilityFindings,
  startServer,
  stopServer,
} from "./harness";
import { localAiHome as localHome } from "./aiPeers";
import { ipc, openWorkspace } from "./jobFixtures";

type Run = { tool?: string; args?: string[]; pid?: number; grandchild?: number; wrote?: string };
const runsOf = async (control: string): Promise<Run[]> => {
  const file = path.join(control, "runs.jsonl");
  if (!existsSync(file)) return [];
  return (await readFile(file, "utf8"))
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l) as Run);
};
const argAfter = (args: string[] | undefined, flag: string) => args?.[args.indexOf(flag) + 1];
/** Whether `pid` ends (or has ended) within five seconds: a wait on its pidfd, which a zombie also answers. */
const endsSoon = (pid: number): boolean =>
  spawnSync("python3", [
    "-c",
    "import os,select,sys\ntry: fd=os.pidfd_open(int(sys.argv[1]))\nexcept ProcessLookupError: sys.exit(0)\nsys.exit(0 if select.select([fd],[],[],5)[0] else 1)",
    String(pid),
  ]).status === 0;

async function setUp(t: test.TestContext, viewport?: { width: number; height: number }, tools = true) {
  requirePrerequisites();
  const scratch = await mkdtemp(path.join(tmpdir(), "quorvex-ai-studio-"));
  const defer = cleanupInReverse(t);
  defer(() => rm(scratch, { recursive: true, force: true, maxRetries: 5 }));
  const home = path.join(scratch, "home");
  const control = path.join(scratch, "standin");
  await mkdir(control, { recursive: true });
  if (tools) await localHome(home);
  else await mkdir(home, { recursive: true });
  const server = await startServer(process.env.QUORVEX_WEB_BIN!, path.join(scratch, "data"), {
    HOME: home,
    MFLUX_STANDIN_DIR: control,
    QUORVEX_WEB_TEST_HOOKS: "1",
  });
  defer(() => stopServer(server));
  const { page, pageErrors } = await openWorkspace(server, scratch, "ai", defer);
  if (viewport) await page.setViewportSize(viewport);
  await page.getByRole("heading", { name: "AI Studio" }).waitFor();
  return { server, page, pageErrors, scratch, control };
}

const newDesign = async (page: Page) => {
  await page.getByRole("radio", { name: "New design (no shirt)" }).click();
  await page.getByText("Local AI is ready").waitFor();
};

test(
  "a new design and an edit made by the local tools, added to the library and stopped",
  { timeout: 240_000 },
  async (t) => {
    const { server, page, pageErrors, control } = await setUp(t);
    await newDesign(page);
    const designer = page.getByRole("region", { name: "AI Designer" });
    const make = designer.getByRole("button", { name: "Make image" });
    assert.equal(await make.isDisabled(), true, "nothing to make from a blank idea");
    await designer.getByLabel("Your design idea").fill("   ");
    assert.equal(await make.isDisabled(), true, "nor from spaces");
    const over = "x".repeat(2001);
    await designer.getByLabel("Your design idea").fill(over);
    assert.equal((await designer.getByLabel("Your design idea").inputValue()).length, 2000);

    // A wide picture, held by the stand-in until the page has shown its progress.
    await writeFile(path.join(control, "mode"), "gate");
    await designer.getByLabel("Your design idea").fill("a tiger made of sunset clouds");
    await designer.getByLabel("Shape").selectOption({ label: "Wide" });
    await make.click();
    await designer.getByRole("button", { name: "Stop (Esc)" }).waitFor();
    await designer.getByText("waiting").waitFor();
    const [run] = await runsOf(control);
    assert.equal(run?.tool, "mflux-generate-flux2");
    assert.deepEqual([argAfter(run?.args, "--width"), argAfter(run?.args, "--height")], ["1024", "768"]);
    await writeFile(path.join(control, "release"), "");
    const width = designer.getByLabel("Print width (mm)");
    await width.waitFor();
    assert.equal(await width.inputValue(), "254");
    await designer.getByText(/^10\.0 in wide at 102 dpi\. Largest at 72 dpi: 361 mm\./).waitFor();
    for (const bad of ["400", "", "9", "abc", "1e9"]) {
      await width.fill(bad);
      await designer.getByText("Choose a width from 11 to 361 mm.").waitFor();
      assert.equal(
        await designer.getByRole("button", { name: "Add to library and open Print" }).isDisabled(),
        true,
      );
    }
    await width.fill("254");
    await designer.getByRole("button", { name: "Add to library and open Print" }).click();
    await page
      .getByText(
        '"AI a tiger made of sunset clouds" is in your library at 254 mm wide (102 dpi) and on the Print canvas.',
      )
      .waitFor();
    const library = await ipc<{ id: string; fileName: string; widthPx: number; dpiX: number }[]>(
      server,
      "list_artwork",
      {},
    );
    const added = library.find((a) => a.fileName.startsWith("AI a tiger made of sunset clouds"));
    assert.ok(added, JSON.stringify(library.map((a) => a.fileName)));
    assert.equal(added.widthPx, 1024);
    assert.ok(Math.abs(added.dpiX - 102.4) < 0.1, String(added.dpiX));
    await page.getByRole("heading", { name: "AI Studio" }).waitFor({ state: "detached" });

    // Back in the studio: an edit of that artwork sends its picture to the edit tool.
    await page.getByRole("button", { name: "Workspaces" }).click();
    const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
    await launcher.locator('[data-destination="ai"]').first().click();
    await newDesign(page);
    await writeFile(path.join(control, "mode"), "ok");
    await designer.getByLabel("Your design idea").fill("add stars");
    await designer.getByLabel("Start from").selectOption({ label: `Edit: ${added.fileName}` });
    await designer.getByRole("button", { name: "Make edited image" }).click();
    await designer.getByLabel("Print width (mm)").waitFor();
    const edit = (await runsOf(control)).find((r) => r.tool === "mflux-generate-flux2-edit");
    assert.ok(edit, "the edit tool ran");
    // The edited artwork is the wide picture, so the edit keeps its shape.
    assert.deepEqual([argAfter(edit.args, "--width"), argAfter(edit.args, "--height")], ["1024", "768"]);
    assert.equal(await designer.getByLabel("Print width (mm)").inputValue(), "254");

    // Stop (Esc) during a held run: the page says so and the tool is gone.
    await writeFile(path.join(control, "mode"), "hold");
    await designer.getByLabel("Start from").selectOption({ label: "Nothing — a new image" });
    await designer.getByRole("button", { name: "Make image" }).click();
    await designer.getByRole("button", { name: "Stop (Esc)" }).waitFor();
    // The stand-in says "holding" once its grandchild is started and logged.
    await designer.getByText("holding").waitFor();
    const held = (await runsOf(control)).find((r) => r.grandchild);
    assert.ok(held);
    await page.keyboard.press("Escape");
    await designer.getByText("Stopped. Nothing was made.").waitFor();
    assert.ok(endsSoon(held.grandchild!), "the tool's process group was ended");
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "About local AI, and Set up only once understood on a computer that may take it",
  { timeout: 120_000 },
  async (t) => {
    const { page, pageErrors } = await setUp(t, undefined, false);
    await page.getByRole("contentinfo").getByRole("button", { name: "About local AI" }).click();
    const about = page.getByRole("dialog", { name: "About free local AI" });
    for (const section of [
      "What gets installed",
      "What you need",
      "Privacy",
      "Results",
      "Removing it",
      "Support",
    ])
      await about.getByRole("heading", { name: section }).waitFor();
    assert.equal(await about.getByRole("button", { name: "Set up" }).count(), 0);
    await about.getByRole("button", { name: "Close" }).click();
    await about.waitFor({ state: "detached" });

    // Without the tools the card offers the set-up; this computer has no Apple chip, so the check
    // refuses and "Set up" stays off even once "I understand" is ticked.
    await page.getByRole("radio", { name: "New design (no shirt)" }).click();
    await page.getByText("Set up the AI engine first in AI engine.").waitFor();
    await page.getByRole("button", { name: "Set up free local AI…" }).click();
    const setup = page.getByRole("dialog", { name: "Set up free local AI" });
    await setup.getByText("Checking this computer…").waitFor({ state: "detached" });
    await setup
      .getByText(/^Other processor · \d+ GB memory · [\d.]+ GB free \(needs about \d+ GB\)$/)
      .waitFor();
    const go = setup.getByRole("button", { name: "Set up", exact: true });
    assert.equal(await go.isDisabled(), true);
    await setup.getByLabel("I understand").check();
    await setup.getByRole("alert").waitFor();
    assert.equal(await go.isDisabled(), true, "a refused check never lets the set-up run");
    await page.keyboard.press("Escape");
    await setup.waitFor({ state: "detached" });
    assert.deepEqual(pageErrors, []);
  },
);

test(
  "the studio at 1180 × 760: the designer's buttons in reach and no serious accessibility finding",
  { timeout: 120_000 },
  async (t) => {
    const viewport = { width: 1180, height: 760 };
    const { page, pageErrors } = await setUp(t, viewport);
    await newDesign(page);
    await page.getByLabel("Your design idea").fill("a fox");
    for (const name of ["Make image"])
      assert.ok(await reachable(page.getByRole("button", { name }), viewport), name);
    assert.deepEqual(await severeAccessibilityFindings(page), []);
    assert.deepEqual(pageErrors, []);
  },
);
