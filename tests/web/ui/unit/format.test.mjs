import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fixed, twoDecimals, fractionAsPercent, percent, wholeNumber, toNumber,
  localTradeTime, localDateTime, period, localDay, chartTickText,
} from '../../../../public/js/lib/format.js';

test('fixed rounds half up on the shortest decimal text', () => {
  const cases = [
    [1.005, 2, '1.01'], [0.125, 2, '0.13'], [2.675, 2, '2.68'], [-1.005, 2, '-1.01'],
    [9.995, 2, '10.00'], [0, 2, '0.00'], [-0.001, 2, '0.00'], [123.4, 2, '123.40'],
    [100.6, 0, '101'], [1e21, 2, '1000000000000000000000.00'], [1e-7, 2, '0.00'],
    [5e-3, 2, '0.01'], [42, 0, '42'],
  ];
  for (const [value, decimals, want] of cases) assert.equal(fixed(value, decimals), want, `${value}`);
});

test('statistics show two decimals, N/A for what is not a number', () => {
  assert.equal(twoDecimals(3), '3.00');
  assert.equal(twoDecimals(-12.345), '-12.35');
  for (const absent of [null, undefined, 'NaN', 'abc', {}, NaN]) assert.equal(twoDecimals(absent), 'N/A');
  assert.equal(twoDecimals('Infinity'), 'Infinity');
  assert.equal(twoDecimals('-Infinity'), '-Infinity');
  assert.equal(wholeNumber(7), '7');
  assert.equal(wholeNumber(null), 'N/A');
});

test('percentages: fractions times 100, rates unscaled', () => {
  assert.equal(fractionAsPercent(0.1234), '12.34%');
  assert.equal(fractionAsPercent(0.00125), '0.13%');
  assert.equal(fractionAsPercent(1), '100.00%');
  assert.equal(fractionAsPercent(null), 'N/A');
  assert.equal(percent(62.5), '62.50%');
  assert.equal(percent('NaN'), 'N/A');
});

test('the API\'s non-finite strings read as numbers, other texts do not', () => {
  assert.ok(Number.isNaN(toNumber('NaN')));
  assert.equal(toNumber('Infinity'), Infinity);
  assert.equal(toNumber('12'), null);
});

test('times are written in the local calendar', () => {
  const when = new Date(2026, 0, 2, 3, 4, 5).getTime();
  assert.equal(localTradeTime(when), '2026-01-02:03-04-05');
  assert.equal(localDateTime(when), '2026-01-02 03:04');
  assert.equal(localTradeTime(null), '');
  assert.equal(localDay(new Date(2026, 11, 31)), '2026-12-31');
});

test('periods: two local days, N/A when either end is absent, empty or zero', () => {
  const a = new Date(2026, 0, 2, 12).getTime();
  const b = new Date(2026, 1, 3, 12).getTime();
  assert.equal(period(a, b), '2026-01-02 -> 2026-02-03');
  assert.equal(period(String(a), String(b)), '2026-01-02 -> 2026-02-03');
  for (const [s, e] of [[null, b], [a, undefined], ['', String(b)], ['0', String(b)], [a, 0]]) {
    assert.equal(period(s, e), 'N/A');
  }
});

test('chart axis labels are local times by tick kind', () => {
  const seconds = new Date(2026, 2, 7, 8, 9, 10).getTime() / 1000;
  assert.deepEqual([0, 1, 2, 3, 4].map((kind) => chartTickText(seconds, kind)),
    ['2026', 'Mar', '7', '08:09', '08:09:10']);
});
