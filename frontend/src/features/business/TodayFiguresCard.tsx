// Today's shop figures, each with where it came from or why it is not known.
import { useEffect, useMemo, useState } from "react";
import { moneyWithCurrency } from "../../model/costProfile";
import { useApp } from "../../store/appStore";
import { localDayWindow, localOffsetMinutes } from "./dates";
import { KnownFigure } from "./parts";
import { todayFigures } from "./todayFigures";

const count = (n: number) => String(n);
const ml = (n: number) => `${n.toFixed(1)} mL`;

export function TodayFiguresCard() {
  const history = useApp((s) => s.historyEntries);
  const historyLoaded = useApp((s) => s.historyLoaded);
  const ripInfo = useApp((s) => s.ripInfoByJob);
  const orders = useApp((s) => s.orders);
  const ordersLoaded = useApp((s) => s.ordersLoaded);
  const refreshHistory = useApp((s) => s.refreshHistory);
  const refreshOrders = useApp((s) => s.refreshOrders);
  const fetchRipInfos = useApp((s) => s.fetchRipInfos);
  const currency = useApp((s) => s.costProfile.currency);
  const [nowMs, setNowMs] = useState(() => Date.now());

  useEffect(() => {
    void refreshHistory({ silent: true });
    void refreshOrders();
    const timer = window.setInterval(() => setNowMs(Date.now()), 60_000);
    return () => window.clearInterval(timer);
  }, [refreshHistory, refreshOrders]);

  // The rasters of today's runs are asked for so that their ink can be put against the day.
  const day = localDayWindow(nowMs, localOffsetMinutes(nowMs));
  const dayStart = day?.startMs;
  const dayEnd = day?.endMs;
  useEffect(() => {
    if (dayStart === undefined || dayEnd === undefined) return;
    const today = history.filter((e) => {
      const at = Date.parse(e.completedAt);
      return at >= dayStart && at < dayEnd;
    });
    void fetchRipInfos(today.map((e) => e.job.id));
  }, [history, dayStart, dayEnd, fetchRipInfos]);

  const figures = useMemo(
    () =>
      todayFigures({
        nowMs,
        offsetMinutes: localOffsetMinutes(nowMs),
        history: historyLoaded ? history : null,
        ripInfo,
        orders: ordersLoaded ? orders : null,
      }),
    [nowMs, history, historyLoaded, ripInfo, orders, ordersLoaded],
  );
  return (
    <section aria-label="Today's shop figures" data-testid="today-figures">
      <h2>{`Today · ${figures.dayLabel}`}</h2>
      <div className="biz-metrics">
        <KnownFigure
          testId="today-jobs"
          label="Jobs completed"
          value={figures.jobsCompleted}
          format={count}
        />
        <KnownFigure
          testId="today-pieces"
          label="Pieces completed"
          value={figures.piecesCompleted}
          format={count}
        />
        <KnownFigure testId="today-failed" label="Failed jobs" value={figures.failedJobs} format={count} />
        <KnownFigure testId="today-ink" label="Ink used" value={figures.inkMl} format={ml} />
        <KnownFigure
          testId="today-revenue"
          label="Revenue"
          value={figures.revenue}
          format={(n) => moneyWithCurrency(n, currency)}
        />
      </div>
    </section>
  );
}
