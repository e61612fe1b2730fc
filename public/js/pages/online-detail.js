// One online run: its settings and trades, asked for again one second after
// each answer is shown, for as long as the page is open.
import { el, clear, labelled } from '../ui/dom.js';
import { mountFrame } from '../ui/frame.js';
import { getJson } from '../ui/api.js';
import { configText } from '../lib/indicator.js';
import { localDateTimeWithZone, localTradeTime } from '../lib/format.js';
import { pairTones, foldedPayload, unfoldedPayload, readableNumber } from '../lib/trades.js';

const content = mountFrame('Trade Detail');
const ident = new URLSearchParams(location.search).get('ident') ?? '';
const REPEAT_MS = 1000;

const fields = el('div', { class: 'details online-fields' });
const failure = el('div', { class: 'messages error', hidden: true });
const tradesBody = el('tbody');
content.append(failure, fields,
  el('section', { class: 'trade-block' }, el('h2', {}, 'Trade Data'),
    el('div', { class: 'table-wrap' }, el('table', { class: 'trades' },
      el('thead', {}, el('tr', {}, ['Time', 'Type', 'State', 'Volume', 'Pnl', 'Fee', 'Trade Log']
        .map((h) => el('th', {}, h)))),
      tradesBody))));

// Which payloads the user unfolded, by trade row and payload key; kept
// while the page is open, across the repeated answers.
const unfolded = new Set();

const list = (items) => (Array.isArray(items) ? items.join(', ') : '');
const text = (v) => (v === null || v === undefined ? '' : String(v));

function showFields(online) {
  const o = online ?? {};
  const r = o.onlineRequest ?? {};
  const has = Boolean(online);
  const entries = [
    ['Bot Name', r.botName], ['Bot Config', configText(r.indicatorParam)],
    ['Date Created', has ? localDateTimeWithZone(o.startTime) : ''], ['Status', o.status], ['Note', o.note],
    ['Exchange', r.exchange], ['symbol', r.coin], ['Main Interval', r.mainInterval],
    ['Other Intervals', list(r.otherIntervals)], ['Bot Path', r.botPath],
    ['BTC Dom Intervals', list(r.btcDomIntervals)],
    ['Enable Close Mode', has && online.onlineRequest ? (r.enableCloseMode ? 'Yes' : 'No') : ''],
    ['Pre Fetch Bar', r.preFetchBar], ['Init Balance', r.initBalance],
    ['Maker Fee', r.makerFee], ['Taker Fee', r.takerFee], ['Bot Order Type', r.botOrderType],
  ];
  clear(fields);
  fields.append(...entries.map(([label, value]) => labelled(label, text(value))));
}

function payloadLine(label, payload, key) {
  const full = payload ?? '';
  const value = el('span', { class: 'payload', dataset: { key } });
  const draw = () => {
    const open = unfolded.has(key);
    value.textContent = open ? unfoldedPayload(full) : foldedPayload(full);
    value.classList.toggle('open', open);
  };
  if (full !== '') {
    value.classList.add('foldable');
    value.addEventListener('click', () => {
      if (unfolded.has(key)) unfolded.delete(key); else unfolded.add(key);
      draw();
    });
  }
  draw();
  return el('div', { class: 'payload-line' }, el('span', { class: 'label' }, label), ' ', value);
}

function showTrades(points) {
  const tones = pairTones(points);
  clear(tradesBody);
  points.forEach((p, i) => tradesBody.append(el('tr', { class: tones[i] ? 'tone-b' : 'tone-a' },
    el('td', {}, localTradeTime(p.tradeTime)),
    el('td', {}, text(p.type)),
    el('td', {}, text(p.status)),
    el('td', { class: 'number' }, readableNumber(p.amount)),
    el('td', { class: 'number' }, readableNumber(p.pnl)),
    el('td', { class: 'number' }, readableNumber(p.fee)),
    el('td', { class: 'log' },
      el('div', {}, el('span', { class: 'label' }, 'Log:'), ' ', text(p.log)),
      payloadLine('StoplossPayload:', p.stoplossOrderPayload, `${i}:stoploss`),
      payloadLine('OrderPayload:', p.orderPayload, `${i}:order`),
      payloadLine('TakeprofitPayload:', p.takeProfitOrderPayload, `${i}:takeprofit`)))));
}

let timer = null;
let left = false;
let everShown = false;

async function ask() {
  timer = null;
  const overlay = document.getElementById('overlay');
  if (!everShown && overlay) overlay.hidden = false;
  try {
    const online = await getJson('/api/getOnlineById', { ident });
    failure.hidden = true;
    showFields(online);
    showTrades(Array.isArray(online?.tradePointDtos) ? online.tradePointDtos : []);
    everShown = true;
  } catch (error) {
    failure.textContent = error.message;
    failure.hidden = false;
    if (!everShown) { showFields(null); showTrades([]); }
  } finally {
    if (overlay) overlay.hidden = true;
  }
  if (!left) timer = setTimeout(ask, REPEAT_MS);
}

// Leaving the page ends the repeated requests; coming back to it from the
// browser's page cache starts them again.
window.addEventListener('pagehide', () => { left = true; if (timer) clearTimeout(timer); timer = null; });
window.addEventListener('pageshow', (event) => {
  if (event.persisted) { left = false; if (!timer) ask(); }
});

ask();
