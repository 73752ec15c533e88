import { describe, expect, it } from "vitest";
import type { JobProgress } from "../../api/records.gen";
import {
  endNotice,
  jobSizeText,
  lengthText,
  ordinal,
  progressPercent,
  progressText,
  runTimeText,
} from "./jobPanelText";

const job = (over: Partial<JobProgress>): JobProgress => ({
  state: "RUNNING",
  ackedLines: 0,
  sentLines: 0,
  totalLines: 0,
  ...over,
});

describe("job panel texts", () => {
  it.each([
    [12, "12 mm"],
    [12.96, "13.0 mm"],
    [1234.04, "1,234.0 mm"],
    [1234.25, "1,234.3 mm"],
  ])("length %s reads %s", (mm, text) => expect(lengthText(mm)).toBe(text));

  it.each([
    [null, "not estimated"],
    [0.4, "under 1 s"],
    [42, "42 s"],
    [125, "2 min 05 s"],
    [3 * 3600 + 7 * 60, "3 h 07 min"],
  ])("run time %s reads %s", (s, text) => expect(runTimeText(s)).toBe(text));

  it.each([
    [1, "1st"],
    [2, "2nd"],
    [3, "3rd"],
    [4, "4th"],
    [11, "11th"],
    [22, "22nd"],
  ])("ordinal %s", (n, text) => expect(ordinal(n)).toBe(text));

  it.each([
    [null, "no job has run", "Not known", null],
    [job({ ackedLines: 1500, totalLines: 3000 }), "1,500 / 3,000 lines acknowledged", "50%", null],
    [job({ ackedLines: 5, totalLines: 0 }), "5 lines acknowledged / total unknown", "Not known", null],
    [job({ ackedLines: 2999, totalLines: 3000 }), "2,999 / 3,000 lines acknowledged", "99%", null],
    [
      job({ state: "COMPLETED", ackedLines: 3000, totalLines: 3000 }),
      "3,000 / 3,000 lines acknowledged",
      "100%",
      "Program complete — all 3,000 lines acknowledged.",
    ],
    [
      job({ state: "COMPLETED", ackedLines: 10, totalLines: 20 }),
      "10 / 20 lines acknowledged",
      "50%",
      "Program ended after 10 / 20 lines acknowledged. Fewer lines were acknowledged than the program contains.",
    ],
    [job({ ackedLines: Number.NaN, totalLines: 20 }), "acknowledged lines not reported", "Not known", null],
    [
      job({ state: "ERRORED" }),
      "0 lines acknowledged / total unknown",
      "Not known",
      "The stream halted on an error the controller did not name.",
    ],
  ])("progress of %j", (j, text, percent, notice) => {
    expect(progressText(j)).toBe(text);
    expect(progressPercent(j).text).toBe(percent);
    expect(endNotice(j)).toBe(notice);
  });

  it("words the size of a job for a confirmation", () => {
    expect(jobSizeText(null)).toBe("size unknown");
    expect(jobSizeText({ minX: 5, minY: 5.25, maxX: 25, maxY: 15.5 })).toBe(
      "20 × 10.3 mm at X5 Y5.3 from the lower-left origin",
    );
  });
});
