// Number and date texts shown by the pages. Pure functions, no DOM.

// The API writes non-finite doubles as the strings "NaN", "Infinity" and
// "-Infinity"; anything else that is not a number counts as absent.
export function toNumber(value) {
  if (typeof value === 'number') return value;
  if (value === 'NaN') return NaN;
  if (value === 'Infinity') return Infinity;
  if (value === '-Infinity') return -Infinity;
  return null;
}

// Decimal digits and point position of a finite number's shortest text:
// value = 0.digits x 10^point. "0" digits for zero.
function shortestDigits(value) {
  const text = Math.abs(value).toExponential(); // shortest round-trip digits
  const [mantissa, exponent] = text.split('e');
  let digits = mantissa.replace('.', '');
  let point = Number(exponent) + 1;
  digits = digits.replace(/0+$/, '');
  if (digits === '') return { digits: '0', point: 1 };
  return { digits, point };
}

// Fixed-point text with exactly `decimals` digits after the point, rounded
// half up (away from zero) on the number's shortest decimal text, so 1.005
// gives "1.01" and 0.125 gives "0.13". `shift` moves the point first
// (2 turns a fraction into a percentage exactly, without float error).
export function fixed(value, decimals, shift = 0) {
  if (!Number.isFinite(value)) return String(value);
  const negative = value < 0 || Object.is(value, -0);
  const { digits, point: rawPoint } = shortestDigits(value);
  const point = digits === '0' ? 1 : rawPoint + shift;
  // Digits before the point and after it, padded with zeros as needed.
  let intPart;
  let fracPart;
  if (point <= 0) {
    intPart = '0';
    fracPart = '0'.repeat(-point) + digits;
  } else if (point >= digits.length) {
    intPart = digits + '0'.repeat(point - digits.length);
    fracPart = '';
  } else {
    intPart = digits.slice(0, point);
    fracPart = digits.slice(point);
  }
  let kept = intPart + (fracPart + '0'.repeat(decimals)).slice(0, decimals);
  const roundUp = fracPart.length > decimals && fracPart[decimals] >= '5';
  if (roundUp) {
    const carried = (BigInt(kept) + 1n).toString();
    kept = carried.padStart(kept.length, '0');
  }
  const whole = kept.slice(0, kept.length - decimals).replace(/^0+(?=\d)/, '') || '0';
  const frac = kept.slice(kept.length - decimals);
  const body = decimals > 0 ? `${whole}.${frac}` : whole;
  const isZero = /^[0.]*$/.test(body);
  return negative && !isZero ? `-${body}` : body;
}

// A statistic with 2 decimals; "N/A" for anything that is not a number.
export function twoDecimals(value) {
  const n = toNumber(value);
  if (n === null || Number.isNaN(n)) return 'N/A';
  return fixed(n, 2);
}

// A fraction shown as a percentage: 0.1234 gives "12.34%".
export function fractionAsPercent(value) {
  const n = toNumber(value);
  if (n === null || Number.isNaN(n)) return 'N/A';
  return `${fixed(n, 2, 2)}%`;
}

// A value that already is a percentage: 62.5 gives "62.50%".
export function percent(value) {
  const n = toNumber(value);
  if (n === null || Number.isNaN(n)) return 'N/A';
  return `${fixed(n, 2)}%`;
}

export function wholeNumber(value) {
  const n = toNumber(value);
  if (n === null || Number.isNaN(n)) return 'N/A';
  return fixed(n, 0);
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

function toDate(millis) {
  const n = typeof millis === 'string' && millis.trim() !== '' ? Number(millis) : millis;
  if (typeof n !== 'number' || !Number.isFinite(n)) return null;
  const date = new Date(n);
  return Number.isNaN(date.getTime()) ? null : date;
}

// "yyyy-MM-dd" of a Date in the local calendar.
export function localDay(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

// Creation times in the lists: local "yyyy-MM-dd HH:mm", 24-hour clock.
export function localDateTime(millis) {
  const d = toDate(millis);
  if (!d) return '';
  return `${localDay(d)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// Trade times: local "yyyy-MM-dd:HH-mm-ss".
export function localTradeTime(millis) {
  const d = toDate(millis);
  if (!d) return '';
  return `${localDay(d)}:${pad(d.getHours())}-${pad(d.getMinutes())}-${pad(d.getSeconds())}`;
}

// Local date and time with the time zone's short name, e.g. "2026-01-02 13:04:05 UTC".
export function localDateTimeWithZone(millis, locale = undefined) {
  const d = toDate(millis);
  if (!d) return '';
  const zonePart = new Intl.DateTimeFormat(locale, { timeZoneName: 'short' })
    .formatToParts(d).find((part) => part.type === 'timeZoneName');
  const base = `${localDay(d)} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return zonePart ? `${base} ${zonePart.value}` : base;
}

// A period of two epoch-millisecond instants as local days joined by " -> ";
// "N/A" when either is absent, an empty text or zero.
export function period(start, end) {
  const usable = (v) => v !== null && v !== undefined && !(typeof v === 'string' && v.trim() === '')
    && Number(v) !== 0 && toDate(v) !== null;
  if (!usable(start) || !usable(end)) return 'N/A';
  return `${localDay(toDate(start))} -> ${localDay(toDate(end))}`;
}

const MONTH_NAMES = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

// The charts' time-axis labels in local time, like every other time on the
// pages. `kind` is the chart library's tick mark type: 0 year, 1 month,
// 2 day of the month, 3 time, 4 time with seconds. Times in seconds.
export function chartTickText(seconds, kind) {
  const d = new Date(seconds * 1000);
  switch (kind) {
    case 0: return String(d.getFullYear());
    case 1: return MONTH_NAMES[d.getMonth()];
    case 2: return String(d.getDate());
    case 4: return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
    default: return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  }
}
