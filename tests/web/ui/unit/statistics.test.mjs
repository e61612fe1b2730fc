import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  STATISTICS, DETAIL_BLOCKS, statistic, reportValue, reportPeriod, detailLines,
} from '../../../../public/js/lib/statistics.js';

test('each statistic is declared once and shown on a page; the detail blocks name declared ones', () => {
  const keys = STATISTICS.map((s) => s.key);
  assert.equal(new Set(keys).size, keys.length);
  assert.equal(new Set(STATISTICS.map((s) => s.switchKey)).size, keys.length);
  assert.ok(STATISTICS.every((s) => s.heading || s.label), 'no statistic is left unshown');
  const lines = DETAIL_BLOCKS.flatMap((b) => b.lines);
  assert.equal(new Set(lines).size, lines.length, 'no line is shown twice');
  assert.deepEqual(STATISTICS.filter((s) => s.label).map((s) => s.key).sort(), [...lines].sort());
  for (const key of DETAIL_BLOCKS.flatMap((b) => b.periods)) assert.ok(statistic(key).periodLabel, key);
  assert.throws(() => statistic('noSuchStatistic'), /"noSuchStatistic"/);
});

test('detail texts: the report\'s records by their own key and member, fractions as percent', () => {
  const report = {
    profit: 8.254, winRate: 50, avgLossStreak: 1,
    drawdownPer: { value: 0.004312, startDate: Date.UTC(2026, 0, 5, 12), endDate: Date.UTC(2026, 0, 5, 13) },
    drawDownPer: { value: 99 },
    lossStreak: { count: 3 }, runUpPer: { value: 'NaN' }, expectancy: 'Infinity',
  };
  const cases = [['profit', '8.25'], ['winRate', '50.00'], ['avgLossStreak', '1.00'], ['drawDownPer', '0.43'],
    ['lossStreak', '3.00'], ['runUpPer', 'N/A'], ['runUpVal', 'N/A'], ['expectancy', 'Infinity'],
    ['stdProfit', 'N/A']];
  for (const [key, want] of cases) assert.equal(reportValue(key, report), want, key);
  assert.match(reportPeriod('drawDownPer', report), /^2026-01-0[56] -> 2026-01-0[56]$/);
  assert.equal(reportPeriod('runUpVal', report), 'N/A');
});

test('a detail block without a report keeps its labels, in order, with empty texts', () => {
  const time = DETAIL_BLOCKS.find((b) => b.title === 'Time Statistics');
  assert.deepEqual(detailLines(time, null), [
    ['Avg Holding Hours', ''], ['Avg Winning Hours', ''], ['Avg Losing Hours', ''], ['Drawdown Period', ''],
    ['Drawdown Percent Period', ''], ['RunUp Period', ''], ['RunUp Percent Period', ''],
    ['Win Streak Period', ''], ['Loss Streak Period', ''],
  ]);
  assert.deepEqual(DETAIL_BLOCKS.map((b) => b.title),
    ['Trade Statistics', 'Revenue Statistics', 'Time Statistics', 'Stability Statistics']);
});
