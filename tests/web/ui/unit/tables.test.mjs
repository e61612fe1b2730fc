import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  RUN_COLUMNS, SWITCH_ORDER, SWITCHES_ON, switchLabel, sortText, nextSort, hasNext, hasPrevious,
  pageCount, configLines,
} from '../../../../public/js/lib/runs.js';
import {
  pairTones, tradeMarkers, candleSeries, balanceSeries, foldedPayload, unfoldedPayload, shortBotName,
  readableNumber, openingRange, paddedRange, logPricePrecision, tradeQuantity, tradeNumbers, MARKER_ROOM,
} from '../../../../public/js/lib/trades.js';

test('every switch has one column, and the table adds nothing else', () => {
  assert.equal(RUN_COLUMNS.length, 33);
  assert.deepEqual([...SWITCH_ORDER].sort(), RUN_COLUMNS.map((c) => c.switchKey).sort());
  assert.ok(SWITCHES_ON.every((k) => SWITCH_ORDER.includes(k)));
  const ratio = RUN_COLUMNS.find((c) => c.switchKey === 'winLossRatio');
  assert.equal(ratio.key, 'winLossTradeRatio');
  const row = { drawDownPer: 0.1234, winRate: 62.5, profit: null, winStreak: 4 };
  const shown = Object.fromEntries(RUN_COLUMNS.map((c) => [c.key, c.form(row[c.key])]));
  assert.equal(shown.drawDownPer, '12.34%');
  assert.equal(shown.winRate, '62.50%');
  assert.equal(shown.profit, 'N/A');
  assert.equal(shown.winStreak, '4');
  assert.equal(switchLabel('avgHoldingWinningHours'), 'avg Holding Winning Hours');
  assert.deepEqual(configLines({ a: '1', b: 'x' }), ['a=1', 'b=x']);
});

test('sorting: a new column starts descending, the same column flips', () => {
  assert.equal(sortText('profit', true), 'profit-');
  assert.equal(sortText('fee', false), 'fee+');
  assert.deepEqual(nextSort({ key: 'profit', descending: true }, 'profit'), { key: 'profit', descending: false });
  assert.deepEqual(nextSort({ key: 'profit', descending: false }, 'fee'), { key: 'fee', descending: true });
});

test('paging over 61 runs: three pages, no step past either end', () => {
  assert.equal(pageCount(61), 3);
  assert.equal(pageCount(0), 1);
  assert.ok(hasNext(1, 61) && hasNext(2, 61) && !hasNext(3, 61));
  assert.ok(!hasNext(2, 60));
  assert.ok(!hasPrevious(1) && hasPrevious(2));
});

test('trade rows share a tone by entry and exit pairs', () => {
  const statuses = ['entry', 'exit', 'entry', 'exit', 'wait_fill', 'entry', 'exit'];
  assert.deepEqual(pairTones(statuses.map((status) => ({ status }))), [0, 0, 1, 1, 0, 0, 0]);
});

test('markers: sells above pointing down, exits grey with their pnl, in time order', () => {
  const markers = tradeMarkers([
    { tradeTime: 120000, type: 'sell', status: 'exit', pnl: 1.5 },
    { tradeTime: 60000, type: 'buy', status: 'entry', pnl: 0 },
  ]);
  assert.deepEqual(markers, [
    { time: 60, position: 'belowBar', shape: 'arrowUp', color: '#2196F3', text: 'entry' },
    { time: 120, position: 'aboveBar', shape: 'arrowDown', color: 'rgb(58,58,58)', text: 'exit:1.50' },
  ]);
});

test('trade numbers show without binary noise', () => {
  const cases = [[0.30000000000000004, '0.3'], [1.2100000000000008, '1.21'], [-4.25, '-4.25'], [0.002, '0.002'],
    [42000.1, '42000.1'], [1e-9, '1e-9'], ['NaN', 'NaN'], ['Infinity', 'Infinity'], [null, ''], [undefined, '']];
  for (const [value, want] of cases) assert.equal(readableNumber(value), want, String(value));
});

test('exit markers write the pnl with 2 decimals, as the statistics do', () => {
  const cases = [[0.908460367255, 'exit:0.91'], [0.30000000000000004, 'exit:0.30'], [-4.255, 'exit:-4.26'],
    [1234.5, 'exit:1234.50'], [0, 'exit:0.00'], ['NaN', 'exit:N/A'], ['Infinity', 'exit:Infinity']];
  for (const [pnl, want] of cases) {
    assert.equal(tradeMarkers([{ tradeTime: 0, type: 'buy', status: 'exit', pnl }])[0].text, want, String(pnl));
  }
});

test('the trade table: volume with the coin\'s precision from the log, pnl and fee with 2 decimals', () => {
  const logs = [['symbol=BTCUSDT,pricePrecision=2,tradeLog=x', 2], ['symbol=X,pricePrecision=0,tradeLog=', 0],
    ['symbol=X,pricePrecision=-1,tradeLog=a,pricePrecision=3', null], ['pricePrecision=4', 4],
    ['symbol=X,tradeLog=pricePrecision=5', null], ['', null], [null, null], [undefined, null]];
  for (const [log, want] of logs) assert.equal(logPricePrecision(log), want, String(log));

  const quantities = [[1.5, 2, '1.50'], [0.125, 2, '0.13'], [100.6, 0, '101'], [0.00237095260608, null, '0.00237095'],
    [12345.678912, null, '12345.7'], [3, null, '3'], ['NaN', 2, 'NaN'], [null, 2, ''], [undefined, null, '']];
  for (const [value, precision, want] of quantities) {
    assert.equal(tradeQuantity(value, precision), want, `${value} ${precision}`);
  }

  assert.deepEqual(tradeNumbers({ amount: 0.00237095260608, pnl: 0.908460367255, fee: 0.0794405215716,
    log: 'symbol=SAMPLEUSDT,pricePrecision=-1,tradeLog=' }), { volume: '0.00237095', pnl: '0.91', fee: '0.08' });
  assert.deepEqual(tradeNumbers({ amount: 1.5, pnl: -4.25, fee: 0.06, log: 'symbol=BTCUSDT,pricePrecision=3,tradeLog=x' }),
    { volume: '1.500', pnl: '-4.25', fee: '0.06' });
  assert.deepEqual(tradeNumbers({}), { volume: '', pnl: '', fee: '' });
});

test('a whole chart leaves room for the labels at both ends of its time axis', () => {
  // 91 days on 864 pixels: 32 pixels before the first and after the last.
  const range = paddedRange(91, 864, 32);
  const spacing = 864 / (range.to - range.from);
  assert.ok(Math.abs(-range.from * spacing - 32) < 1e-9);
  assert.ok(Math.abs(range.to - 90 + range.from) < 1e-9);
  assert.deepEqual(paddedRange(1, 800), { from: -1, to: 1 });
  assert.equal(paddedRange(0, 800), null);
});

test('the candle chart opens on the latest bars where markers stand apart, or on all of them', () => {
  const bars = Array.from({ length: 1000 }, (_, i) => i * 300);
  // Few markers: everything is shown.
  assert.equal(openingRange(bars, [0, 600, 299700], 900), null);
  assert.equal(openingRange([], [1, 2, 3], 90), null);
  // A marker every 5 bars: the range ends at the last bar and holds no more
  // markers than the width gives room for.
  const markers = bars.filter((_, i) => i % 5 === 0);
  const width = 900;
  const range = openingRange(bars, markers, width);
  assert.equal(range.to, 999);
  const shown = markers.filter((t) => t >= bars[Math.ceil(range.from)]).length;
  assert.equal(shown, Math.floor(width / MARKER_ROOM));
  // Midway between the marker left out (bar 945) and the first shown (950).
  assert.equal(range.from, 947.5);
  // Dense markers still leave a few dozen bars to look at.
  const dense = openingRange(bars, bars, width);
  assert.deepEqual(dense, { from: 970, to: 999 });
});

test('chart series: seconds, ascending, one point per time', () => {
  assert.deepEqual(candleSeries([
    { beginTime: 120000, open: 2, high: 3, low: 1, close: 2.5 },
    { beginTime: 60000, open: 1, high: 2, low: 0.5, close: 1.5 },
  ]).map((c) => c.time), [60, 120]);
  assert.deepEqual(balanceSeries([{ time: 0, value: 1 }, { time: 0, value: 2 }, { time: 'x', value: 3 }]),
    [{ time: 0, value: 2 }]);
});

test('payloads fold to 20 characters; JSON unfolds indented, other text as it is', () => {
  const json = '{"orderId":12345678901,"side":"BUY","fills":[{"price":"1"}]}';
  assert.equal(foldedPayload(json), `${json.slice(0, 20)}...`);
  assert.equal(unfoldedPayload(json), JSON.stringify(JSON.parse(json), null, 2));
  assert.ok(unfoldedPayload(json).includes('\n  "side": "BUY"'));
  assert.equal(unfoldedPayload('plain text'), 'plain text');
  assert.equal(foldedPayload('short'), 'short...');
  assert.equal(foldedPayload(''), '...', 'an empty payload shows "..."');
  assert.equal(foldedPayload(null), '...', 'an absent payload counts as an empty text');
  assert.equal(foldedPayload(undefined), '...');
  assert.equal(unfoldedPayload(null), '');
  assert.equal(shortBotName('group/sub/bot'), 'bot');
  assert.equal(shortBotName(null), '');
});

test('no page script writes markup from text', () => {
  const root = fileURLToPath(new URL('../../../../public/js', import.meta.url));
  const files = [];
  const walk = (dir) => readdirSync(dir).forEach((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) walk(path); else if (name.endsWith('.js')) files.push(path);
  });
  walk(root);
  assert.ok(files.length > 10);
  for (const file of files) {
    const source = readFileSync(file, 'utf8');
    assert.doesNotMatch(source, /innerHTML|outerHTML|insertAdjacentHTML|document\.write|\beval\(/, file);
  }
});
