import { describe, expect, it } from "vitest";
import type { AiCapabilityReport } from "../../api/records.gen";
import { appleChipNote, checkSummary, willInstall } from "./SetupDialog";

const report = (over: Partial<AiCapabilityReport>): AiCapabilityReport => ({
  appleSilicon: true,
  memoryGb: 16,
  freeDiskGb: 40,
  neededDiskGb: 20,
  uvFound: false,
  mfluxFound: false,
  modelDownloaded: false,
  alreadySetUp: false,
  refusal: null,
  warnings: [],
  ...over,
});

describe("the computer check", () => {
  it.each([
    [report({}), "Apple chip · 16 GB memory · 40.0 GB free (needs about 20 GB)"],
    [
      report({ appleSilicon: false, memoryGb: 23.5387, freeDiskGb: 64.66 }),
      "Other processor · 24 GB memory · 64.7 GB free (needs about 20 GB)",
    ],
  ])("summary %#", (r, text) => {
    expect(checkSummary(r)).toBe(text);
  });
  it.each([
    [report({}), "Will install: uv, mflux, the model, then make one small test image."],
    [report({ uvFound: true, mfluxFound: true }), "Will install: the model, then make one small test image."],
    [
      report({ modelDownloaded: true, uvFound: true }),
      "Will install: mflux, then make one small test image.",
    ],
  ])("what is installed %#", (r, text) => {
    expect(willInstall(r)).toBe(text);
  });
});

describe("what local AI needs, said first", () => {
  it.each([
    [true, "Local AI needs mflux, which runs only on a Mac with an Apple chip (M1 or newer)."],
    [
      false,
      "Local AI needs mflux, which runs only on a Mac with an Apple chip (M1 or newer). It cannot run on this computer: use your own OpenAI key in the AI engine card instead.",
    ],
  ])("on a Mac: %s", (mac, text) => {
    expect(appleChipNote(mac)).toBe(text);
  });
});
