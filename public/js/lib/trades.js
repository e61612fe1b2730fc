// Trade points as the detail pages show them. Pure, no DOM.
import { fixed, twoDecimals } from './format.js';

// Rows are shaded in two tones by pairs: an entry and the exit after it
// share a tone, and the row after an exit starts the other tone.
export function pairTones(tradePoints) {
  let tone = 0;
  return (tradePoints ?? []).map((point) => {
    const mine = tone;
    if (point && point.status === 'exit') tone = 1 - tone;
    return mine;
  });
}

// A trade's number as given, without the binary noise of its last digits:
// 12 significant digits, so 0.30000000000000004 reads 0.3. Numbers that the
// API writes as "NaN" or "Infinity" show those words; absent ones nothing.
export function readableNumber(value) {
  return significantDigits(value, 12);
}

// A number of the API (the words "NaN", "Infinity", "-Infinity" included) as
// text: non-finite ones as their words, absent ones as '', the rest by
// `format`.
function numberText(value, format) {
  let n = value;
  if (n === 'NaN') n = NaN;
  else if (n === 'Infinity') n = Infinity;
  else if (n === '-Infinity') n = -Infinity;
  if (typeof n !== 'number') return '';
  if (!Number.isFinite(n)) return String(n);
  return format(n);
}

function significantDigits(value, digits) {
  return numberText(value, (n) => String(Number(n.toPrecision(digits))));
}

// Chart markers: sells above the bar pointing down, others below pointing
// up; exits grey with their pnl (2 decimals, as the statistics), other states
// blue "entry". Times in seconds, ascending, as the chart needs them.
export function tradeMarkers(tradePoints) {
  return (tradePoints ?? [])
    .filter((p) => p && Number.isFinite(Number(p.tradeTime)))
    .map((p) => {
      const sell = p.type === 'sell';
      const exit = p.status === 'exit';
      return {
        time: Math.floor(Number(p.tradeTime) / 1000),
        position: sell ? 'aboveBar' : 'belowBar',
        shape: sell ? 'arrowDown' : 'arrowUp',
        color: exit ? 'rgb(58,58,58)' : '#2196F3',
        text: exit ? `exit:${twoDecimals(p.pnl)}` : 'entry',
      };
    })
    .sort((a, b) => a.time - b.time);
}

// Room a marker and its text take on the time axis, in pixels.
export const MARKER_ROOM = 90;
const MIN_OPENING_BARS = 30;

// The bars the candle chart opens on, as a logical range { from, to } of bar
// indexes: the latest bars, as many as hold no more markers than `width`
// pixels give room for, so that neighbouring labels can be told apart (at
// least a few dozen bars). The range starts midway between the last marker
// left out and the first one shown, so that neither label is cut at the
// edge. Null when every marker fits: the chart then shows everything.
// `barTimes` and `markerTimes` ascending, in the same unit.
export function openingRange(barTimes, markerTimes, width, room = MARKER_ROOM) {
  const bars = barTimes ?? [];
  const markers = markerTimes ?? [];
  const fitting = Math.max(1, Math.floor(width / room));
  if (bars.length === 0 || markers.length <= fitting) return null;
  const to = bars.length - 1;
  const barOf = (time) => {
    const at = bars.findIndex((t) => t >= time);
    return at < 0 ? to : at;
  };
  const leftOut = barOf(markers[markers.length - fitting - 1]);
  const firstShown = barOf(markers[markers.length - fitting]);
  const from = Math.max(0, Math.min((leftOut + firstShown) / 2, to - MIN_OPENING_BARS + 1));
  return { from, to };
}

// A logical range over all `count` points of a chart `width` pixels wide,
// with about `room` pixels to spare before the first point and after the
// last, so that the time axis' labels at either end are not cut.
export function paddedRange(count, width, room = 32) {
  if (!(count > 0)) return null;
  const inner = Math.max(1, width - 2 * room);
  const pad = count > 1 ? (room * (count - 1)) / inner : 1;
  return { from: -pad, to: count - 1 + pad };
}

// The coin's price precision as a back-test trade's log carries it
// ("symbol=S,pricePrecision=P,tradeLog=T"); null where the log does not say
// or says -1 (a coin without a stored precision).
export function logPricePrecision(log) {
  const found = /(?:^|,)pricePrecision=(-?\d+)(?=,|$)/.exec(log ?? '');
  if (!found) return null;
  const precision = Number(found[1]);
  return precision >= 0 ? precision : null;
}

// A price or volume of a trade: with the coin's precision where it is known,
// otherwise with 6 significant digits. Non-finite numbers show their words;
// absent ones nothing.
export function tradeQuantity(value, precision) {
  if (precision !== null && precision !== undefined) return numberText(value, (n) => fixed(n, precision));
  return significantDigits(value, 6);
}

// The number cells of a trade row: Volume with the coin's precision, Pnl and
// Fee with 2 decimals, as the statistics blocks write money.
export function tradeNumbers(point) {
  const precision = logPricePrecision(point?.log);
  const money = (v) => (v === null || v === undefined ? '' : twoDecimals(v));
  return {
    volume: tradeQuantity(point?.amount, precision),
    pnl: money(point?.pnl),
    fee: money(point?.fee),
  };
}

// Series points for the charts: times in seconds, ascending, one per time
// (the chart refuses repeated times; the later point wins).
function byTime(points) {
  const map = new Map();
  for (const p of points) map.set(p.time, p);
  return [...map.values()].sort((a, b) => a.time - b.time);
}

export function candleSeries(candleDtos) {
  return byTime((candleDtos ?? [])
    .filter((c) => c && Number.isFinite(Number(c.beginTime)))
    .map((c) => ({
      time: Math.floor(Number(c.beginTime) / 1000),
      open: Number(c.open), high: Number(c.high), low: Number(c.low), close: Number(c.close),
    })));
}

export function balanceSeries(balanceDtos) {
  return byTime((balanceDtos ?? [])
    .filter((b) => b && Number.isFinite(Number(b.time)) && Number.isFinite(Number(b.value)))
    .map((b) => ({ time: Math.floor(Number(b.time) / 1000), value: Number(b.value) })));
}

// Order payloads fold to their first 20 characters and "..."; an absent
// payload counts as an empty text, so it reads "...".
export function foldedPayload(payload) {
  return `${(payload ?? '').slice(0, 20)}...`;
}

// Unfolded: JSON indented by two blanks per level, anything else as it is.
export function unfoldedPayload(payload) {
  const text = payload ?? '';
  try {
    const parsed = JSON.parse(text);
    if (parsed !== null && typeof parsed === 'object') return JSON.stringify(parsed, null, 2);
  } catch {
    // not JSON: shown as plain text
  }
  return text;
}

// The list column "Bot name": the part after the last "/".
export function shortBotName(botPath) {
  const text = botPath ?? '';
  const at = text.lastIndexOf('/');
  return at < 0 ? text : text.slice(at + 1);
}
