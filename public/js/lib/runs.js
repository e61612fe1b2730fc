// The runs table's columns, switches, sort texts and paging. Pure, no DOM.
import { STATISTICS } from './statistics.js';
import { RUNS_PAGE_SIZE } from './constants.js';

// Columns in table order: heading, switch key, key shown (also the sort key)
// and how the value is written.
export const RUN_COLUMNS = Object.freeze(STATISTICS.filter((s) => s.heading)
  .map(({ heading, switchKey, key, form }) => Object.freeze({ heading, switchKey, key, form })));

// The switches, in the order they are shown above the table.
export const SWITCH_ORDER = Object.freeze([
  'profit', 'fee', 'pnl', 'numWin', 'numLoss', 'winLossRatio', 'drawDownVal', 'drawDownPer',
  'runUpVal', 'runUpPer', 'winStreak', 'lossStreak', 'totalTrade', 'maximumWinTrade',
  'maximumLossTrade', 'grossProfit', 'grossLoss', 'netProfit', 'avgProfit', 'avgLoss',
  'payoffRatio', 'avgHoldingHours', 'avgHoldingWinningHours', 'avgHoldingLosingHours',
  'profitFactor', 'expectedPayoff', 'winRate', 'lossRate', 'stdProfit', 'stdLoss',
  'avgProfitability', 'profitToDrawdownRatio', 'expectancy',
]);

export const SWITCHES_ON = Object.freeze(
  ['profit', 'fee', 'pnl', 'numWin', 'numLoss', 'drawDownVal', 'runUpVal']);

// A switch's label: its key split into words before each capital letter.
export function switchLabel(key) {
  return key.split(/(?=[A-Z])/).join(' ');
}

// The server sorts by a member name followed by "-" (descending) or "+".
export function sortText(key, descending) {
  return `${key}${descending ? '-' : '+'}`;
}

export const INITIAL_SORT = Object.freeze({ key: 'profit', descending: true });

// A click on a column head: the same column flips its direction, another
// column starts descending, largest first.
export function nextSort(current, key) {
  if (current.key === key) return { key, descending: !current.descending };
  return { key, descending: true };
}

export function pageCount(total, pageSize = RUNS_PAGE_SIZE) {
  return Math.max(1, Math.ceil((Number(total) || 0) / pageSize));
}

export function hasNext(page, total, pageSize = RUNS_PAGE_SIZE) {
  return pageSize * page < (Number(total) || 0);
}

export function hasPrevious(page) {
  return page > 1;
}

// The config column: one line per entry, name "=" value.
export function configLines(config) {
  if (!config || typeof config !== 'object') return [];
  return Object.entries(config).map(([name, value]) => `${name}=${value ?? ''}`);
}
