// The embroidery screen's bottom: the design analysis, the production estimate, the needle travel
// and the recommendations, one tab at a time.
import { useState } from "react";
import type { ChangeEvent } from "react";
import { TabStrip } from "../../components/TabStrip";
import type { Rates } from "./stitchModel";
import { defaultRates, metresText, mmText, quoteText, runMinutes, runTimeNote } from "./stitchModel";
import type { Shown } from "./shown";
import { thousands } from "./shown";

// Tab ids go into element ids and aria-labelledby, so they hold no spaces.
const tabList = [
  { id: "analysis", label: "Design Analysis" },
  { id: "estimate", label: "Production Estimate" },
  { id: "thread", label: "Thread Usage" },
  { id: "recommendations", label: "Recommendations" },
] as const;
type BottomTab = (typeof tabList)[number]["id"];

export function DetailsTabs({ shown }: { shown: Shown }) {
  const { report, decoded, sized, verdict, blocks } = shown;
  const [tab, setTab] = useState<BottomTab>("analysis");
  const [rates, setRates] = useState<Rates>(defaultRates);
  const [speed, setSpeed] = useState("");
  const minutes = report ? runMinutes(report.claimedStitches, speed) : null;
  const rate = (key: keyof Rates) => (e: ChangeEvent<HTMLInputElement>) =>
    setRates((r) => ({ ...r, [key]: e.target.value }));

  const fitRecommendation =
    verdict === "EXCEEDS"
      ? "Select a larger hoop"
      : verdict === "CANNOT_BE_VERIFIED" || !sized
        ? "Hoop fit not checked"
        : `${sized.source === "MEASURED" ? "Measured path" : "Size from file header"} fits selected hoop`;
  const endCommand = !decoded
    ? "DST end command not checked"
    : decoded.hasEndCommand
      ? "DST end command verified"
      : "DST end command missing";

  return (
    <section className="stitch-bottom" aria-label="Details">
      <TabStrip label="Details" idPrefix="stitch" tabs={tabList} selected={tab} onSelect={setTab}>
        <div className="stitch-tabpanel">
          {tab === "analysis" && (
            <>
              <p>
                <strong>{report ? "Production review required" : "Waiting for a stitch file"}</strong>{" "}
                {report ? "Assign threads; check the sewing field on your machine." : "Open a DST to begin."}
              </p>
              <dl>
                <div>
                  <dt>Stitch count</dt>
                  <dd>{decoded ? thousands.format(decoded.measuredStitches) : "—"}</dd>
                </div>
                <div>
                  <dt>Color changes</dt>
                  <dd>{report ? thousands.format(Math.max(0, blocks - 1)) : "—"}</dd>
                </div>
                <div>
                  <dt>Trim candidates</dt>
                  <dd>{decoded ? thousands.format(decoded.trimCandidates) : "—"}</dd>
                </div>
                <div>
                  <dt>Estimated time</dt>
                  <dd>{minutes === null ? "Not set" : `${Math.round(minutes)} min`}</dd>
                </div>
              </dl>
            </>
          )}
          {tab === "estimate" && (
            <div className="stitch-rates">
              <label>
                Rate per 1,000 stitches ($)
                <input inputMode="decimal" value={rates.perThousand} onChange={rate("perThousand")} />
              </label>
              <label>
                Setup per garment ($)
                <input inputMode="decimal" value={rates.setupPerGarment} onChange={rate("setupPerGarment")} />
              </label>
              <label>
                Minimum charge ($)
                <input inputMode="decimal" value={rates.minimumCharge} onChange={rate("minimumCharge")} />
              </label>
              <label>
                Garments
                <input inputMode="numeric" value={rates.garments} onChange={rate("garments")} />
              </label>
              <label>
                Machine SPM
                <input inputMode="numeric" value={speed} onChange={(e) => setSpeed(e.target.value)} />
              </label>
              <p>
                Estimated stitching charge{" "}
                <strong data-testid="stitch-quote">{quoteText(report, rates)}</strong>
              </p>
              {report && <p className="stitch-muted">{runTimeNote(minutes)}</p>}
            </div>
          )}
          {tab === "thread" && (
            <>
              <dl>
                <div>
                  <dt>Sewn path</dt>
                  <dd>{decoded ? metresText(decoded.sewnPathMm) : "—"}</dd>
                </div>
                <div>
                  <dt>Jump travel</dt>
                  <dd>{decoded ? metresText(decoded.jumpPathMm) : "—"}</dd>
                </div>
                <div>
                  <dt>Longest stitch</dt>
                  <dd>{decoded ? mmText(decoded.longestStitchMm) : "—"}</dd>
                </div>
              </dl>
              <p>
                <strong>This is measured needle travel, not thread consumption.</strong> Thread use also
                depends on tension, fabric, bobbin thread and tails, which a stitch file does not record.
              </p>
            </>
          )}
          {tab === "recommendations" && (
            <ul>
              <li>{fitRecommendation}</li>
              <li>{endCommand}</li>
              <li>Assign real thread colors—the DST file does not contain them</li>
            </ul>
          )}
        </div>
      </TabStrip>
    </section>
  );
}
