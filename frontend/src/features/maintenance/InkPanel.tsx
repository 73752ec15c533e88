// The ink panel: the latest stored ST2 ink records per firmware slot and the history of those
// counters across stored probe runs, with every limit of that evidence stated beside the figures.
import { useEffect } from "react";
import type { ChannelMapEntry, InkSlot, InkSlotSeries } from "../../api/records.gen";
import { appStore, useApp } from "../../store/appStore";
import type { HistoryModel } from "./inkModel";
import {
  dayOf,
  driftText,
  firmwareName,
  hexByte,
  historyHeadline,
  historyKey,
  historyModel,
  levelByteReading,
  measuredLine,
  rangeText,
  readingHeadline,
  readingModel,
  readings,
  seriesLabel,
  slotLevel,
  sparkHeight,
  sparkWidth,
  sparkline,
  whiteCaveat,
} from "./inkModel";
import { localTime } from "./maintenanceRules";

function Sparkline({ series }: { series: InkSlotSeries }) {
  const line = sparkline(series);
  if ("reason" in line) return <p className="muted">{line.reason}</p>;
  return (
    <div>
      <svg
        className="maint-spark"
        width={sparkWidth}
        height={sparkHeight}
        viewBox={`0 0 ${sparkWidth} ${sparkHeight}`}
        role="img"
        aria-label={line.note}
      >
        {line.segments.map((seg, i) =>
          seg.length === 1 ? (
            <circle key={i} cx={seg[0]![0]} cy={seg[0]![1]} r={1.2} fill="currentColor" />
          ) : (
            <polyline
              key={i}
              points={seg.map(([x, y]) => `${x.toFixed(1)},${y.toFixed(1)}`).join(" ")}
              fill="none"
              stroke="currentColor"
              strokeWidth={1.2}
            />
          ),
        )}
      </svg>
      <p className="muted">{line.note}</p>
    </div>
  );
}

function SeriesLine({ series }: { series: InkSlotSeries }) {
  const drift = driftText(series);
  return (
    <div className="maint-series" aria-label={`History of ${seriesLabel(series)}`}>
      <div>
        <strong>{seriesLabel(series)}</strong>
      </div>
      <div>
        {readings(series.readingCount)} · {rangeText(series)} ·{" "}
        <span title={drift.detail}>{drift.headline}</span>
      </div>
      <p className="muted">{drift.detail}</p>
      <Sparkline series={series} />
      <p className="muted">
        Readings recorded between {dayOf(series.firstReadingAt)} and {dayOf(series.lastReadingAt)}.
      </p>
    </div>
  );
}

function SlotCard({
  slot,
  position,
  channelMap,
  series,
  history,
}: {
  slot: InkSlot;
  position: number;
  channelMap: ChannelMapEntry[];
  series: InkSlotSeries | undefined;
  history: HistoryModel;
}) {
  const level = slotLevel(slot);
  const byte = levelByteReading(slot);
  const measured = measuredLine(slot.colorCode, channelMap);
  return (
    <article className="maint-card" aria-label={`Slot ${position}`}>
      <div>
        <strong>Slot {position}</strong> {firmwareName(slot.color)} <code>{hexByte(slot.colorCode)}</code>
      </div>
      <div
        className="maint-level"
        role="meter"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={level.level ?? 0}
        aria-label={
          level.level !== null ? `${level.level} of 100, as counted by the printer firmware` : level.headline
        }
      >
        <div className="maint-level__fill" style={{ width: `${level.level ?? 0}%` }} />
      </div>
      <div className="maint-level__headline">{level.headline}</div>
      <dl className="maint-facts">
        <dt>Firmware status</dt>
        <dd>
          {slot.status} (raw byte {hexByte(slot.statusRaw)})
        </dd>
        <dt>Cartridge byte</dt>
        <dd>{hexByte(slot.cartridgeRaw)}</dd>
        <dt>Reading the level byte</dt>
        <dd>
          {byte.primary}
          {byte.fallback && <div className="muted">Fallback: {byte.fallback}</div>}
          <div className="muted">
            The byte reads as a percent on this board's firmware (verified by two adjacent values no status
            character can produce); that is not asserted for every Epson firmware.
          </div>
        </dd>
      </dl>
      {measured ? (
        <p>{measured}</p>
      ) : (
        (slot.colorCode === 4 || slot.colorCode === 5) && <p className="maint-caution">{whiteCaveat}</p>
      )}
      {series ? (
        <SeriesLine series={series} />
      ) : (
        <p className="muted">
          {history.kind === "LOADING"
            ? "Reading history is still loading for this slot."
            : history.kind === "ERROR"
              ? "The stored reading history could not be read, so no history is shown for this slot."
              : "No earlier reading of this firmware slot is stored, so there is no history for it yet."}
        </p>
      )}
    </article>
  );
}

function HistoryFooter({ model }: { model: HistoryModel }) {
  return (
    <section aria-label="Reading history">
      <h4>Reading history</h4>
      <p>{historyHeadline(model)}</p>
      {model.kind === "ERROR" && (
        <p role="alert">The stored ink readings could not be read, so no history is shown. {model.message}</p>
      )}
      {model.kind === "NO_SERIES" && (
        <p className="muted">
          None of the last {model.runsExamined} stored probe run(s) carried an ink record, so there is no
          series yet. Only that many stored runs were examined — older runs, if any, were not.
        </p>
      )}
      {model.kind === "SERIES" && (
        <>
          <p className="muted">
            Scanned the newest {model.history.window} stored probe run(s); {model.history.runsExamined} exist.{" "}
            {model.history.runsWithoutStatus === 0
              ? "Every examined run answered with a status reply."
              : `${model.history.runsWithoutStatus} of them got no status reply and contributed no reading — not a zero, no reading at all.`}
          </p>
          {model.history.duplicateBlocksIgnored > 0 && (
            <p className="muted">
              {model.history.duplicateBlocksIgnored} ink record(s) were skipped because a single reply
              reported the same firmware slot twice. The first record in wire order was kept.
            </p>
          )}
          {model.contrast?.map((p) => (
            <p key={p}>{p}</p>
          ))}
          <p className="muted">This history records the firmware's counters, not fluid used.</p>
          <p className="muted">
            No rate, projection or forecast is shown: probe runs happen when you ask for them and are not
            evenly spaced.
          </p>
        </>
      )}
    </section>
  );
}

export function InkPanel() {
  const evidence = useApp((s) => s.probeEvidence);
  const loading = useApp((s) => s.probeEvidenceLoading);
  const error = useApp((s) => s.probeEvidenceError);
  const history = useApp((s) => s.inkHistory);
  const historyLoading = useApp((s) => s.inkHistoryLoading);
  const historyError = useApp((s) => s.inkHistoryError);
  const channelMap = useApp((s) => s.channelMap);

  useEffect(() => {
    const s = appStore.getState();
    void s.refreshProbeEvidence();
    void s.refreshInkHistory();
    void s.refreshChannelMap();
  }, []);

  const model = readingModel(evidence, loading, error);
  const hist = historyModel(history, historyLoading, historyError);
  const seriesByKey = new Map((history?.slots ?? []).map((s) => [historyKey(s), s]));

  return (
    <section className="overview-card" aria-label="Ink (as reported by the printer)">
      <h3>Ink (as reported by the printer)</h3>
      <p className="muted">Printer-reported — from the last read-only probe</p>
      <div className="maint-caveat" role="note">
        <strong>Read this before trusting the figures below.</strong>
        <p>
          These figures are the board's internal cartridge counters, read over USB. On a bulk-tank conversion
          they are not the fluid in the tanks.
        </p>
        <p>
          Slot names are the firmware's. The Light Cyan and Light Magenta slots are expected — unconfirmed —
          to carry white on this conversion.
        </p>
        <p>Check the tanks by eye before a run.</p>
      </div>
      <p className="maint-headline" data-testid="ink-headline">
        {readingHeadline(model)}
      </p>
      {model.kind === "ERROR" && (
        <p role="alert">
          The stored probe evidence could not be read, so no figures are shown. {model.message}
        </p>
      )}
      {model.kind === "NO_PROBE" && (
        <p>
          No probe run is recorded on this install. Run the read-only status probe from the Inspector tab; its
          reply is what fills this panel.
        </p>
      )}
      {model.kind === "NO_TELEMETRY" && (
        <p>
          A probe was attempted on {model.lastAt ? localTime(model.lastAt) : "an unknown time"}, but none of
          the last {model.runsExamined} recorded probe run(s) received a status reply from this printer. Only
          that many stored runs were examined — older runs, if any, were not.
          {model.failure && ` Last outcome: ${model.failure}`}
        </p>
      )}
      {model.kind === "NO_INK_RECORDS" && (
        <p>
          The printer answered on {localTime(model.at)}, but that reply carried no ink records. Nothing is
          shown rather than a guess.
        </p>
      )}
      {model.kind === "READING" && (
        <>
          <p>
            Read from the printer at {localTime(model.at)}
            {model.printerState && ` · firmware printer state ${model.printerState}`}. This is a stored
            reading, not a live one — re-run the probe for a fresh figure.
          </p>
          <div className="maint-cards">
            {model.slots.map((slot, i) => (
              <SlotCard
                key={`${slot.colorCode}:${slot.cartridgeRaw}:${i}`}
                slot={slot}
                position={i + 1}
                channelMap={channelMap}
                series={seriesByKey.get(historyKey(slot))}
                history={hist}
              />
            ))}
          </div>
          <HistoryFooter model={hist} />
        </>
      )}
    </section>
  );
}
