// What the embroidery screen's panels show of the open stitch file in the chosen hoop.
import type { StitchFileReport } from "../../api/records.gen";
import type { Hoop } from "./stitchModel";
import { colourBlocks, designSize, fitHeadline, hoopFit } from "./stitchModel";

export const thousands = new Intl.NumberFormat("en-US");

export type Shown = {
  report: StitchFileReport | null;
  decoded: StitchFileReport["decoded"] | undefined;
  sized: ReturnType<typeof designSize>;
  hoop: Hoop;
  verdict: ReturnType<typeof hoopFit>;
  headline: string;
  blocks: number;
};

export function shownOf(report: StitchFileReport | null, hoop: Hoop): Shown {
  const sized = designSize(report);
  const verdict = hoopFit(sized?.size.widthMm, sized?.size.heightMm, hoop);
  return {
    report,
    decoded: report?.decoded,
    sized,
    hoop,
    verdict,
    headline: fitHeadline(verdict, sized?.source ?? null),
    blocks: colourBlocks(report),
  };
}
