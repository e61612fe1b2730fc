// The run statistics, each declared once for both pages that show them: the
// runs page (a column per statistic) and a run's detail page (a line per
// statistic, in four blocks). Pure, no DOM.
import { twoDecimals, fractionAsPercent, percent, wholeNumber, period } from './format.js';

// Percent of a fraction, 2 decimals, without the sign (the label says "%").
function hundredfold(value) {
  const text = fractionAsPercent(value);
  return text.endsWith('%') ? text.slice(0, -1) : text;
}

// One statistic:
// - key: its name in a run of the runs list, also the server's sort key;
// - heading, switchKey (the key unless given) and form: its column on the
//   runs page; a statistic without a heading has no column;
// - label, reportKey (the key unless given), part and shown (2 decimals
//   unless given): its line on the detail page. The result report holds the
//   drawdown, the run-up and the streaks as records with their dates; part
//   names the member of the record shown ("value" or "count");
// - periodLabel: the line of the record's dates in the time block.
const LIST = [
  { key: 'profit', heading: 'Profit', form: twoDecimals, label: 'Profit' },
  { key: 'fee', heading: 'Fee', form: twoDecimals, label: 'Fee' },
  { key: 'pnl', heading: 'PNL', form: twoDecimals, label: 'PnL' },
  { key: 'numWin', heading: 'Win', form: twoDecimals, label: 'Wins' },
  { key: 'numLoss', heading: 'Loss', form: twoDecimals, label: 'Losses' },
  {
    key: 'winLossTradeRatio', heading: 'Win/Loss Ratio', switchKey: 'winLossRatio', form: twoDecimals,
    label: 'Win/Loss Ratio',
  },
  {
    key: 'drawDownVal', heading: 'Drawdown', form: twoDecimals,
    label: 'Drawdown Value', part: 'value', periodLabel: 'Drawdown Period',
  },
  {
    key: 'drawDownPer', heading: 'Drawdown Per', form: fractionAsPercent,
    label: 'Drawdown %', reportKey: 'drawdownPer', part: 'value', shown: hundredfold,
    periodLabel: 'Drawdown Percent Period',
  },
  {
    key: 'runUpVal', heading: 'Run Up', form: twoDecimals,
    label: 'RunUp Value', part: 'value', periodLabel: 'RunUp Period',
  },
  {
    key: 'runUpPer', heading: 'Run Up Per', form: fractionAsPercent,
    label: 'RunUp %', part: 'value', shown: hundredfold, periodLabel: 'RunUp Percent Period',
  },
  {
    key: 'winStreak', heading: 'Win Streak', form: wholeNumber,
    label: 'Max Win Streak', part: 'count', periodLabel: 'Win Streak Period',
  },
  {
    key: 'lossStreak', heading: 'Loss Streak', form: wholeNumber,
    label: 'Max Loss Streak', part: 'count', periodLabel: 'Loss Streak Period',
  },
  { key: 'totalTrade', heading: 'Total Trades', form: wholeNumber, label: 'Total Trades' },
  { key: 'maximumWinTrade', heading: 'Max Win Trade', form: twoDecimals, label: 'Max Win Trade' },
  { key: 'maximumLossTrade', heading: 'Max Loss Trade', form: twoDecimals, label: 'Max Loss Trade' },
  { key: 'grossProfit', heading: 'Gross Profit', form: twoDecimals, label: 'Gross Profit' },
  { key: 'grossLoss', heading: 'Gross Loss', form: twoDecimals, label: 'Gross Loss' },
  { key: 'netProfit', heading: 'Net Profit', form: twoDecimals, label: 'Net Profit' },
  { key: 'avgProfit', heading: 'Avg Profit', form: twoDecimals, label: 'Avg Profit' },
  { key: 'avgLoss', heading: 'Avg Loss', form: twoDecimals, label: 'Avg Loss' },
  { key: 'winRate', heading: 'Win Rate', form: percent, label: 'Win Rate' },
  { key: 'lossRate', heading: 'Loss Rate', form: percent, label: 'Loss Rate' },
  { key: 'avgHoldingHours', heading: 'Avg Holding Hours', form: twoDecimals, label: 'Avg Holding Hours' },
  {
    key: 'avgHoldingWinningHours', heading: 'Avg Holding Hours Wining trades', form: twoDecimals,
    label: 'Avg Winning Hours',
  },
  {
    key: 'avgHoldingLosingHours', heading: 'Avg Holding Hours Losing trades', form: twoDecimals,
    label: 'Avg Losing Hours',
  },
  { key: 'profitFactor', heading: 'Profit Factor', form: twoDecimals, label: 'Profit Factor' },
  { key: 'expectedPayoff', heading: 'Expected Payoff', form: twoDecimals, label: 'Expected Payoff' },
  { key: 'payoffRatio', heading: 'Payoff Ratio', form: twoDecimals, label: 'Payoff Ratio' },
  { key: 'stdProfit', heading: 'Std Profit', form: twoDecimals, label: 'Std Profit' },
  { key: 'stdLoss', heading: 'Std Loss', form: twoDecimals, label: 'Std Loss' },
  { key: 'avgProfitability', heading: 'Avg Profitability', form: twoDecimals, label: 'Avg Profitability' },
  {
    key: 'profitToDrawdownRatio', heading: 'Profit To Drawdown Ratio', form: twoDecimals,
    label: 'Profit/Drawdown',
  },
  { key: 'expectancy', heading: 'Expectancy', form: twoDecimals, label: 'Expectancy' },
  // Shown on the detail page only.
  { key: 'avgLossStreak', label: 'Avg Loss Streak' },
  { key: 'avgWinStreak', label: 'Avg Win Streak' },
];

// The statistics in the runs table's column order, the detail-only ones last.
export const STATISTICS = Object.freeze(LIST.map((s) => Object.freeze({
  ...s, switchKey: s.switchKey ?? s.key, reportKey: s.reportKey ?? s.key, shown: s.shown ?? twoDecimals,
})));

const BY_KEY = new Map(STATISTICS.map((s) => [s.key, s]));

export function statistic(key) {
  const found = BY_KEY.get(key);
  if (!found) throw new Error(`no run statistic "${key}"`);
  return found;
}

// A statistic's text on the detail page, from a result report.
export function reportValue(key, report) {
  const s = statistic(key);
  const stored = report?.[s.reportKey];
  return s.shown(s.part ? stored?.[s.part] : stored);
}

// The dates of a statistic's record in a result report, "N/A" without them.
export function reportPeriod(key, report) {
  const record = report?.[statistic(key).reportKey];
  return period(record?.startDate, record?.endDate);
}

// The detail page's blocks: its statistics' lines, then (in the time block)
// the periods of the statistics named in `periods`.
export const DETAIL_BLOCKS = Object.freeze([
  {
    title: 'Trade Statistics',
    lines: ['profit', 'fee', 'pnl', 'numWin', 'numLoss', 'totalTrade', 'winLossTradeRatio', 'maximumWinTrade',
      'maximumLossTrade', 'lossStreak', 'avgLossStreak', 'winStreak', 'avgWinStreak'],
  },
  {
    title: 'Revenue Statistics',
    lines: ['drawDownVal', 'drawDownPer', 'runUpVal', 'runUpPer', 'grossProfit', 'grossLoss', 'netProfit',
      'avgProfit', 'avgLoss', 'profitFactor', 'payoffRatio', 'expectedPayoff'],
  },
  {
    title: 'Time Statistics',
    lines: ['avgHoldingHours', 'avgHoldingWinningHours', 'avgHoldingLosingHours'],
    periods: ['drawDownVal', 'drawDownPer', 'runUpVal', 'runUpPer', 'winStreak', 'lossStreak'],
  },
  {
    title: 'Stability Statistics',
    lines: ['winRate', 'lossRate', 'stdProfit', 'stdLoss', 'avgProfitability', 'profitToDrawdownRatio',
      'expectancy'],
  },
].map(({ title, lines, periods = [] }) => Object.freeze({
  title, lines: Object.freeze(lines), periods: Object.freeze(periods),
})));

// A detail block's [label, text] pairs for a report; with no report, the
// labels with empty texts.
export function detailLines(block, report) {
  return [
    ...block.lines.map((key) => [statistic(key).label, report ? reportValue(key, report) : '']),
    ...block.periods.map((key) => [statistic(key).periodLabel, report ? reportPeriod(key, report) : '']),
  ];
}
