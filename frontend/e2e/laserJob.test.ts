// A laser job from the artwork library to the Virtual ACMER, against a real quorvex-web: a photo
// imported into the library goes on the bed, becomes an IMAGE layer, is framed at low power, started
// through the fire confirmation and runs to completion; the job log holds what was stated; a garment
// with a CUT layer, a layer past the bed edge and a paused job are refused or locked as they should
// be. Every step waits for a state of the page.
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";
import assert from "node:assert/strict";
import { gradientPng, requirePrerequisites, serverOnEmptySysfs } from "./harness";
import { ipc, openWorkspace } from "./jobFixtures";

const owl = fileURLToPath(new URL("../../tests/fixtures/pictures/owl.jpg", import.meta.url));

type JobRow = {
  onGarment: boolean;
  garmentFabricJson?: string | null;
  layersJson: string;
  lineCount?: number;
};

test(
  "library artwork becomes a checked laser job that the Virtual ACMER runs",
  { timeout: 600_000 },
  async (t) => {
    requirePrerequisites();
    // The simulator takes a controller's time; a hundred times faster, a whole job runs in seconds.
    const { scratch, defer, server } = await serverOnEmptySysfs(t, "laser-job", { QUORVEX_SIM_SPEED: "100" });
    await ipc(server, "import_artwork", { path: owl });
    const { page, pageErrors } = await openWorkspace(server, scratch, "laser", defer);
    const layer = page.getByRole("article", { name: "Layer owl.jpg" });
    const refusals = page.getByTestId("laser-job-refusals");
    const confirmDialog = page.getByRole("dialog", { name: "Confirm before the laser fires" });
    const start = page.getByRole("button", { name: "Start", exact: true });
    const notice = page.getByTestId("laser-job-notice");
    // Fires the confirmed job and waits for the back end to take it (its log row is written then),
    // so a later look at the notice or the log cannot meet the job before.
    const fireJob = async () => {
      const taken = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_run_job"));
      await confirmDialog.getByRole("button", { name: "Fire laser" }).click();
      assert.equal((await taken).ok(), true);
    };

    /** The program line count the panel shows, once the latest compile has answered. */
    const compiledLines = async () => {
      const cell = page.getByTestId("laser-job-lines");
      await cell.getByText(/^[\d,]+ lines$/).waitFor();
      return Number((await cell.textContent())!.replace(/[^\d]/g, ""));
    };
    const setNumber = async (label: RegExp, value: string) => {
      const field = layer.getByLabel(label);
      await field.fill(value);
      const handle = await field.elementHandle();
      await page.waitForFunction(([el, v]) => (el as HTMLInputElement).value === v, [handle, value] as const);
    };

    await t.test("the planning layout finds and imports artwork, then opens Control", async () => {
      const tab = (name: string) => page.getByRole("tab", { name });
      const found = page.getByRole("list", { name: "Artwork found" });
      const search = page.getByRole("searchbox", { name: "Search artwork" });
      await found.getByText("owl.jpg").waitFor();
      assert.equal(await tab("Design").getAttribute("aria-selected"), "true");
      await search.fill("OWL");
      await found.getByText("owl.jpg").waitFor();
      await search.fill("moth");
      await page.getByText("No artwork matches the search.").waitFor();

      // The loopback shell has no file dialog: the path is typed into the browser's prompt.
      const picture = path.join(scratch, "Moth logo.png");
      await writeFile(picture, gradientPng(600, 300));
      const asked = new Promise<string>((resolve) =>
        page.once("dialog", (dialog) => {
          resolve(dialog.message());
          void dialog.accept(picture);
        }),
      );
      await page
        .getByRole("toolbar", { name: "Laser tools" })
        .getByRole("button", { name: "Import" })
        .click();
      assert.match(await asked, /^Import artwork/);
      await found.getByText("Moth logo.png").waitFor();
      // The imported picture is selected: its preview, width and material use are shown.
      await page.getByTestId("laser-plan-width").getByText("Moth logo.png · 50.8 mm wide").waitFor();
      assert.equal(await page.getByTestId("laser-plan-use").textContent(), "50.8 × 25.4 mm");
      const verdict = page.getByTestId("laser-plan-verdict");
      await verdict.getByText("Review required · 4 of 6 need attention").waitFor();
      await page.getByRole("combobox", { name: /^Material/ }).selectOption({ label: "Leather" });
      await page.getByRole("checkbox", { name: /safe to laser/ }).check();
      await verdict.getByText("Review required · 2 of 6 need attention").waitFor();
      await page.getByRole("combobox", { name: /^Material/ }).selectOption({ label: "Felt" });
      await verdict.getByText("Review required · 3 of 6 need attention").waitFor();
      assert.equal(await page.getByRole("checkbox", { name: /safe to laser/ }).isChecked(), false);

      await page.getByRole("button", { name: "Open Control" }).click();
      await page.getByRole("heading", { name: "Controller status" }).waitFor();
      assert.equal(await tab("Control").getAttribute("aria-selected"), "true");
      assert.equal(await page.getByRole("heading", { name: "Preflight" }).count(), 0);
    });

    await t.test("connect, query and put the library photo on the bed", async () => {
      await page.getByRole("button", { name: "Connect", exact: true }).click();
      await page.getByTestId("laser-chip").getByText("Connected to simulator").waitFor();
      await page.getByRole("button", { name: "Query controller" }).click();
      await page.getByTestId("laser-area").getByText("300 × 300 mm").waitFor();
      await page.getByRole("button", { name: "Add to bed: owl.jpg" }).click();
      await layer.waitFor();
      await page
        .getByTestId("laser-console")
        .getByText('Added "owl.jpg" to the bed — operation OFF until you set one.')
        .waitFor();
      await page
        .getByTestId("laser-console")
        .getByText(/"owl\.jpg" carries no resolution of its own, so its \d+×\d+ dpi was assumed at import/)
        .waitFor();
      await page
        .getByTestId("laser-layers-summary")
        .getByText("No layer will fire — all 1 are hidden, off, or set to 0% power.")
        .waitFor();
    });

    await t.test(
      "in the smallest window the readouts stay in their panel and the bed's list reads once",
      async () => {
        await page.setViewportSize({ width: 1180, height: 760 });
        const firmware = page.getByTestId("laser-firmware");
        await firmware.getByText(/NOT REAL HARDWARE/).waitFor();
        // The text's own extent, not its box's: a line that does not wrap runs out of its box.
        const text = await firmware.evaluate((dd) => {
          const range = document.createRange();
          range.selectNodeContents(dd);
          const r = range.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        });
        const [status, job] = await Promise.all([
          page.getByRole("region", { name: "Controller status" }).boundingBox(),
          page.getByRole("region", { name: "Job", exact: true }).boundingBox(),
        ]);
        // The long firmware string wraps inside its panel instead of running under the Job panel.
        assert.ok(text.x + text.width <= status!.x + status!.width, "the firmware runs out of its panel");
        assert.ok(
          text.x + text.width <= job!.x || job!.y >= text.y + text.height,
          "the firmware meets the Job panel",
        );
        // The list numbers its items itself: the text of an item starts with the layer's name.
        const items = page.getByRole("region", { name: "Artwork on the bed" }).getByRole("listitem");
        assert.match(await items.first().innerText(), /^owl\.jpg/);
        await page.setViewportSize({ width: 1440, height: 900 });
      },
    );

    await t.test("an IMAGE layer at 0.2 mm compiles to a program with its bounds", async () => {
      await layer.getByLabel("Operation").selectOption("IMAGE");
      await setNumber(/^Power/, "40");
      await setNumber(/^Speed/, "3000");
      await setNumber(/^Line interval/, "0.2");
      await page.getByTestId("laser-layers-summary").getByText("1 of 1 layers will fire.").waitFor();
      await refusals.waitFor({ state: "detached" });
      assert.ok((await compiledLines()) > 100);
      assert.match(
        (await page.getByTestId("laser-job-bounds").textContent())!,
        /^[\d.]+ × [\d.]+ mm at X [\d.]+, Y [\d.]+$/,
      );
      await page.locator("summary", { hasText: "Program" }).click();
      await page
        .getByTestId("laser-program")
        .getByText(/; RASTER IMAGE — \d+×\d+ px/)
        .waitFor();
    });

    await t.test("Frame at a 2.5 % guide sends S25 after the fire confirmation", async () => {
      await page.getByLabel("Low-power guide").fill("2.5");
      await page.getByRole("button", { name: "Frame at low power" }).waitFor();
      await page.getByRole("button", { name: "Frame", exact: true }).click();
      await confirmDialog
        .getByText(
          /^Fire the laser on ACMER S2 \(frame at low power; .* on simulator\)\? Power: up to 2\.5%\./,
        )
        .waitFor();
      const framed = page.waitForRequest((r) => r.url().endsWith("/ipc/machine_frame"));
      await confirmDialog.getByRole("button", { name: "Fire laser" }).click();
      const body = JSON.stringify((await framed).postDataJSON());
      assert.match(body, /"laserPowerS":25\b/);
      await page
        .getByTestId("laser-console")
        .getByText(/frame [\d.]+,[\d.]+ → [\d.]+,[\d.]+ S25$/)
        .waitFor();
      await page.getByLabel("Low-power guide").fill("0");
    });

    await t.test("Start runs the program to completion and the log holds what was stated", async () => {
      const lines = await compiledLines();
      await page.getByTestId("laser-state").getByText("IDLE").waitFor();
      await start.click();
      await confirmDialog
        .getByText(/^Fire the laser on ACMER S2 \(job, [\d]+ lines; .* on simulator\)\? Power: up to 40%\./)
        .waitFor();
      await fireJob();
      await notice.getByText(/^Program complete — all [\d,]+ lines acknowledged\.$/).waitFor();
      // One count: the program's lines, comment-only ones included (they go out as nothing).
      const acknowledged = Number((await notice.textContent())!.replace(/[^\d]/g, ""));
      assert.equal(acknowledged, lines);
      // An "ok" means a line entered the planner: the panel counts lines acknowledged, not run.
      const count = lines.toLocaleString("en-US");
      assert.equal(
        await page.getByTestId("laser-job-progress").textContent(),
        `${count} / ${count} lines acknowledged`,
      );
      const [row] = await ipc<JobRow[]>(server, "laser_jobs_recent", { limit: 1 });
      assert.equal(row?.lineCount, lines);
      assert.equal(row?.onGarment, false);
      assert.equal(row?.garmentFabricJson ?? null, null);
      assert.deepEqual(
        (JSON.parse(row!.layersJson) as { operation: string; settings: Record<string, unknown> }[]).map(
          (l) => [l.operation, l.settings.powerPercent, l.settings.speedMmMin, l.settings.lineIntervalMm],
        ),
        [["IMAGE", 40, 3000, 0.2]],
      );
    });

    await t.test("a garment job on cotton with a CUT layer is refused", async () => {
      await page.getByLabel("This job is on a garment").check();
      await page.getByLabel("Fabric").selectOption("COTTON");
      await layer.getByLabel("Operation").selectOption("CUT");
      await refusals
        .getByText(
          "A CUT layer is set, and this job is on a garment. Cutting burns through the fabric and marks the panel behind it — switch the layer to ENGRAVE or FILL.",
        )
        .waitFor();
      await page
        .getByTestId("laser-job-warnings")
        .getByText(/^There is nothing under a garment but the other side of it\./)
        .waitFor();
      assert.equal(await start.isDisabled(), true);
      await layer.getByLabel("Operation").selectOption("IMAGE");
      await page.getByLabel("This job is on a garment").uncheck();
      await refusals.waitFor({ state: "detached" });
    });

    await t.test("a long job pauses, locks the bed, and resumes to the end", async () => {
      await setNumber(/^Line interval/, "0.05");
      await refusals.waitFor({ state: "detached" });
      const lines = await compiledLines();
      // The quickened simulator may run this job's first blocks in less time than a loaded machine
      // takes to show Pause and deliver its click. The test therefore holds the job itself as soon as the back end has taken it, before the page hears
      // of the start, and holds the page's status polls until its Pause has been answered: the page
      // still shows the running job when Pause is pressed, and the back end answers that Pause with
      // the held job as it does any pause of a job already held.
      let releasePolls = () => {};
      const polls = new Promise<void>((resolve) => (releasePolls = resolve));
      await page.route("**/ipc/machine_snapshot", async (route) => {
        await polls;
        await route.continue();
      });
      let heldByTest: Promise<{ job?: { state: string } }> | undefined;
      await page.route(
        "**/ipc/machine_run_job",
        async (route) => {
          const response = await route.fetch();
          heldByTest = ipc(server, "machine_pause_job", { machineId: "acmer-s2" });
          await heldByTest.catch(() => undefined);
          await route.fulfill({ response });
        },
        { times: 1 },
      );
      await start.click();
      await fireJob();
      assert.equal((await heldByTest!).job?.state, "PAUSED");
      const paused = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_pause_job"));
      await page.getByRole("button", { name: "Pause" }).click();
      assert.equal((await paused).ok(), true);
      releasePolls();
      await page.unrouteAll({ behavior: "wait" });
      await page.getByTestId("laser-job-state").getByText("Paused (feed hold)").waitFor();
      await page.getByTestId("laser-locked").waitFor();
      assert.equal(await page.getByRole("button", { name: "Remove" }).isDisabled(), true);
      assert.equal(await layer.getByLabel("Operation").isDisabled(), true);
      await page.getByRole("button", { name: "Resume" }).click();
      await confirmDialog.getByText(/\(resume the paused job, [\d]+ lines; /).waitFor();
      await confirmDialog.getByRole("button", { name: "Fire laser" }).click();
      // The simulated controller runs the whole program at its feeds (a hundred times faster than a
      // real one): several thousand short moves take a while on a loaded machine.
      await notice
        .getByText(/^Program complete — all [\d,]+ lines acknowledged\.$/)
        .waitFor({ timeout: 240_000 });
      const [row] = await ipc<JobRow[]>(server, "laser_jobs_recent", { limit: 1 });
      assert.equal(row?.lineCount, lines);
      await page.getByTestId("laser-locked").waitFor({ state: "detached" });
    });

    await t.test("a layer moved past the bed's right edge is refused", async () => {
      await setNumber(/^X \(mm\)/, "290");
      await refusals
        .getByText(
          /^Job geometry leaves the work area across the right edge by [\d.]+ mm: it reaches X [\d.]+ mm against a limit of 300\.000 mm\./,
        )
        .waitFor();
      assert.equal(await start.isDisabled(), true);
      // Frame in the motion panel is refused with the same check, before anything is sent.
      const frame = page.getByRole("button", { name: /^Frame (at low power|\(laser off\))$/ });
      assert.equal(await frame.isDisabled(), true);
      await page
        .getByTestId("laser-frame-refusal")
        .getByText(/^Job geometry leaves the work area across the right edge/)
        .waitFor();
    });

    await t.test("a garment job on linen runs, and the next visit names its fabric", async () => {
      await setNumber(/^X \(mm\)/, "0");
      await setNumber(/^Line interval/, "0.5");
      await page.getByLabel("This job is on a garment").check();
      await page.getByLabel("Fabric").selectOption("LINEN");
      await refusals.waitFor({ state: "detached" });
      await start.click();
      await confirmDialog.getByText(/ Material: Linen garment\. /).waitFor();
      await fireJob();
      // The simulated controller runs the whole program at its feeds (a hundred times faster than a
      // real one): several thousand short moves take a while on a loaded machine.
      await notice
        .getByText(/^Program complete — all [\d,]+ lines acknowledged\.$/)
        .waitFor({ timeout: 240_000 });
      const [row] = await ipc<JobRow[]>(server, "laser_jobs_recent", { limit: 1 });
      assert.equal(row?.onGarment, true);
      assert.equal((JSON.parse(row!.garmentFabricJson!) as { fibre: string }).fibre, "LINEN");
      await page.reload();
      await page.locator("#boot-splash").waitFor({ state: "detached", timeout: 60_000 });
      await page.getByRole("button", { name: "Workspaces" }).click();
      const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
      await launcher.locator('[data-destination="laser"]').first().click();
      await page.getByRole("tab", { name: "Control" }).click();
      await page
        .getByTestId("laser-console")
        .getByText(/Last laser job \(.+\): Linen garment\.$/)
        .waitFor();
      assert.deepEqual(pageErrors, []);
    });

    await t.test("a held job keeps its controls across workspaces, and the stop bar stops it", async () => {
      // The reload above left the bed empty: the photo goes back on it as a layer that fires.
      await page.getByRole("button", { name: "Add to bed: owl.jpg" }).click();
      await layer.waitFor();
      await layer.getByLabel("Operation").selectOption("IMAGE");
      await setNumber(/^Power/, "40");
      await setNumber(/^Speed/, "3000");
      await setNumber(/^Line interval/, "0.5");
      await page.getByTestId("laser-layers-summary").getByText("1 of 1 layers will fire.").waitFor();
      await refusals.waitFor({ state: "detached" });
      await page
        .getByTestId("laser-job-state")
        .getByText(/^(Completed|Idle)$/)
        .waitFor();
      // The job is held by the test as soon as the back end takes it, so it is still live (held,
      // the beam may still be on) while the operator walks away from the Laser workspace.
      await page.route(
        "**/ipc/machine_run_job",
        async (route) => {
          const response = await route.fetch();
          await ipc(server, "machine_pause_job", { machineId: "acmer-s2" });
          await route.fulfill({ response });
        },
        { times: 1 },
      );
      await start.click();
      await fireJob();
      await page.getByTestId("laser-job-state").getByText("Paused (feed hold)").waitFor();
      const bar = page.getByRole("region", { name: "Laser job" });
      assert.equal(await bar.count(), 0);
      const goTo = async (destination: string) => {
        await page.getByRole("button", { name: "Workspaces" }).click();
        const launcher = page.getByRole("dialog", { name: "Choose where you want to work" });
        await launcher.locator(`[data-destination="${destination}"]`).first().click();
        await launcher.waitFor({ state: "detached" });
      };
      await goTo("dtg");
      await bar
        .getByText(/^Laser job paused \(feed hold\) on ACMER S2: [\d,]+ \/ [\d,]+ lines acknowledged$/)
        .waitFor();
      await bar.getByText("SIMULATION", { exact: true }).waitFor();
      // Back in the Laser workspace the job is shown with its controls at once, not a fresh screen.
      await goTo("laser");
      await page.getByRole("tab", { name: "Control" }).click();
      await page.getByTestId("laser-chip").getByText("Connected to simulator").waitFor();
      await page.getByTestId("laser-job-state").getByText("Paused (feed hold)").waitFor();
      await page.getByRole("button", { name: "Resume" }).waitFor();
      await page.getByRole("button", { name: "ABORT" }).waitFor();
      assert.equal(await bar.count(), 0);
      // From the garment studio, STOP ends the job.
      await goTo("dtg");
      const stopped = page.waitForResponse((r) => r.url().endsWith("/ipc/machine_stop"));
      await bar.getByRole("button", { name: /^STOP/ }).click();
      assert.equal((await stopped).ok(), true);
      await bar.waitFor({ state: "detached" });
      const after = await ipc<{ job?: { state: string } }>(server, "machine_snapshot", {
        machineId: "acmer-s2",
      });
      assert.equal(after.job?.state, "ABORTED");
      await goTo("laser");
      await page.getByRole("tab", { name: "Control" }).click();
      await page.getByTestId("laser-job-state").getByText("Aborted").waitFor();
    });
  },
);
