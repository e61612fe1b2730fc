// Trade points as the detail pages show them. Pure, no DOM.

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
  let n = value;
  if (n === 'NaN') n = NaN;
  else if (n === 'Infinity') n = Infinity;
  else if (n === '-Infinity') n = -Infinity;
  if (typeof n !== 'number') return '';
  if (!Number.isFinite(n)) return String(n);
  return String(Number(n.toPrecision(12)));
}

// Chart markers: sells above the bar pointing down, others below pointing
// up; exits grey with their pnl, other states blue "entry". Times in
// seconds, ascending, as the chart needs them.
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
        text: exit ? `exit:${readableNumber(p.pnl)}` : 'entry',
      };
    })
    .sort((a, b) => a.time - b.time);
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
// payload is an empty text and has nothing to fold.
export function foldedPayload(payload) {
  const text = payload ?? '';
  return text === '' ? '' : `${text.slice(0, 20)}...`;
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
