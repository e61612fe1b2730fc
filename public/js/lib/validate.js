// Checks and request bodies of the two forms. Pure functions, no DOM:
// the pages hand in the values their controls hold.
import { INTERVALS, EXCHANGES, ORDER_TYPES } from './constants.js';
import { parseIndicatorText } from './indicator.js';

const DECIMAL = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;
const WHOLE = /^[+-]?\d+$/;

export const MAIN_INTERVAL_MESSAGE =
  `Main interval is invalid , allowed value: ${INTERVALS.join(', ')}`;
export const BALANCE_MESSAGE = 'Init balance is invalid, must be a positive number';

// A real calendar day written yyyy-mm-dd.
export function isDay(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text ?? ''));
  if (!m) return false;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

export function isDecimal(text) {
  return DECIMAL.test(String(text ?? '').trim());
}

export function isWhole(text) {
  return WHOLE.test(String(text ?? '').trim());
}

const blank = (text) => String(text ?? '').trim() === '';

// The back-test form's checks, every failing one in this order.
export function backTestMessages(v) {
  const messages = [];
  if (!isDay(v.startDate)) messages.push('Start date is invalid');
  if (!isDay(v.endDate)) messages.push('End date is invalid');
  if (v.exchange !== EXCHANGES.BINANCE_FUTURE && v.exchange !== EXCHANGES.LOCAL) {
    messages.push('Exchange is invalid');
  }
  if (!ORDER_TYPES.includes(v.orderType)) messages.push('Bot order type is invalid');
  if (!isDecimal(v.makerFee)) messages.push('Maker fee is invalid');
  if (!isDecimal(v.takerFee)) messages.push('Taker fee is invalid');
  if (v.exchange !== EXCHANGES.LOCAL && !INTERVALS.includes(v.mainInterval)) {
    messages.push(MAIN_INTERVAL_MESSAGE);
  }
  if (!isDecimal(v.initBalance) || Number(v.initBalance) < 0) messages.push(BALANCE_MESSAGE);
  if (!isWhole(v.numberWorker) || Number(v.numberWorker) < 1) {
    messages.push('Number parralelism is invalid');
  }
  if (blank(v.botPath)) messages.push("Bot path can't empty");
  if (blank(v.botName)) messages.push("Bot name can't empty");
  // Lines without "=" name no parameter, so a text of only such lines is as empty.
  if (Object.keys(parseIndicatorText(v.indicatorText)).length === 0) {
    messages.push("Indicator param can't empty");
  }
  return messages;
}

// Paths typed into a box, separated by ",".
export function splitPaths(text) {
  return String(text ?? '').split(',').map((p) => p.trim()).filter((p) => p !== '');
}

// The back-test request as the server reads it: numbers go as the texts
// typed (an empty warm-up text stays empty and the server derives it).
export function backTestRequest(v) {
  const local = v.exchange === EXCHANGES.LOCAL;
  return {
    starDateStr: v.startDate,
    endDateStr: v.endDate,
    exchange: v.exchange,
    coin: String(v.coin ?? '').trim(),
    botOrderType: v.orderType,
    makerFee: String(v.makerFee).trim(),
    takerFee: String(v.takerFee).trim(),
    mainInterval: local ? String(v.mainInterval ?? '').trim() : v.mainInterval,
    preFetchBar: String(v.preFetchBar ?? '').trim(),
    initBalance: String(v.initBalance).trim(),
    numberWorker: String(v.numberWorker).trim(),
    botPath: String(v.botPath).trim(),
    botName: String(v.botName).trim(),
    indicatorParam: parseIndicatorText(v.indicatorText),
    otherIntervals: local ? splitPaths(v.otherIntervals) : [...(v.otherIntervals ?? [])],
    btcDomIntervals: local ? [] : [...(v.btcDomIntervals ?? [])],
  };
}

// Online form numbers are held as numbers; a box without one gives null.
export function decimalOrNull(text) {
  return isDecimal(text) ? Number(String(text).trim()) : null;
}

export function wholeOrNull(text) {
  return isWhole(text) ? Number(String(text).trim()) : null;
}

const missingOrZero = (n) => n === null || Number.isNaN(n) || n === 0;

// The online form's checks, every failing one in this order.
export function onlineMessages(v) {
  const messages = [];
  if (v.exchange !== EXCHANGES.BINANCE_FUTURE) messages.push('Exchange is invalid');
  if (!ORDER_TYPES.includes(v.orderType)) messages.push('Bot order type is invalid');
  if (missingOrZero(decimalOrNull(v.makerFee))) messages.push('Maker fee is invalid');
  if (missingOrZero(decimalOrNull(v.takerFee))) messages.push('Taker fee is invalid');
  if (!INTERVALS.includes(v.mainInterval)) messages.push(MAIN_INTERVAL_MESSAGE);
  const balance = decimalOrNull(v.initBalance);
  if (missingOrZero(balance) || balance < 0) messages.push(BALANCE_MESSAGE);
  return messages;
}

export function onlineRequest(v) {
  const body = {
    enableCloseMode: false,
    preFetchBar: wholeOrNull(v.preFetchBar),
    initBalance: decimalOrNull(v.initBalance),
    makerFee: decimalOrNull(v.makerFee),
    takerFee: decimalOrNull(v.takerFee),
    botOrderType: v.orderType,
    indicatorParam: parseIndicatorText(v.indicatorText),
    coin: String(v.coin ?? '').trim(),
    mainInterval: v.mainInterval,
    exchange: v.exchange,
    otherIntervals: [...(v.otherIntervals ?? [])],
    botPath: String(v.botPath ?? '').trim(),
  };
  if (!blank(v.botName)) body.botName = String(v.botName).trim();
  body.btcDomIntervals = [...(v.btcDomIntervals ?? [])];
  return body;
}
