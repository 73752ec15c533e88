// Connecting an adapter from the screen, as an operator does: Add Printer, the report, the card.
import type { Page } from "playwright-core";

export async function connectThroughWizard(page: Page, card: string | RegExp = "SIMULATION"): Promise<void> {
  await page.getByRole("button", { name: "Add Printer", exact: true }).click();
  const wizard = page.getByRole("dialog", { name: "Printer Discovery" });
  await wizard.getByRole("heading", { name: "Your printers" }).waitFor();
  await wizard.getByRole("button", { name: "Next" }).click();
  await wizard
    .getByRole("article")
    .filter({ hasText: card })
    .getByRole("button", { name: "Connect" })
    .click();
  await wizard.waitFor({ state: "detached" });
}
