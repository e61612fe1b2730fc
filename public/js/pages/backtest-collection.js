// The back-test list: the newest 100 back-tests, each opening its details
// and a button to its runs.
import { el, labelled } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { getJson } from '../ui/api.js';
import { expandableTable } from '../ui/expandable.js';
import { configText } from '../lib/indicator.js';
import { localDateTime } from '../lib/format.js';
import { shortBotName } from '../lib/trades.js';
import { LIST_PAGE_SIZE } from '../lib/constants.js';

const content = mountFrame('Your BackTests');

const COLUMNS = [
  { heading: 'Bot name', width: '25%' },
  { heading: 'Bot config', width: '30%' },
  { heading: 'Date Created', width: '15%' },
  { heading: 'Status', width: '10%' },
  { heading: 'Note', width: '20%' },
];

function detail(backTest) {
  const request = backTest.backTestRequest ?? {};
  const runsUrl = `/backtest/run?ident=${encodeURIComponent(backTest.ident ?? '')}`;
  return el('div', { class: 'details' },
    labelled('Bot name', backTest.botPath ?? ''),
    labelled('Bot config', configText(request.indicatorParam)),
    labelled('Time range', `${request.starDateStr ?? ''} -> ${request.endDateStr ?? ''}`),
    labelled('Order Type', request.botOrderType ?? ''),
    labelled('Exchange', request.exchange ?? ''),
    labelled('Symbol', request.coin ?? ''),
    labelled('Main Interval', request.mainInterval ?? ''),
    labelled('Other Intervals', (request.otherIntervals ?? []).join(', ')),
    labelled('Fee', `Taker : ${request.takerFee ?? ''} - Maker : ${request.makerFee ?? ''}`),
    labelled('Bot note', backTest.note ?? '', 'value note'),
    el('button', {
      type: 'button', class: 'primary',
      onclick: (event) => { event.stopPropagation(); location.assign(runsUrl); },
    }, 'Detail'));
}

async function load() {
  let backTests = [];
  try {
    backTests = await getJson('/api/backtest', { page: '1', pageSize: String(LIST_PAGE_SIZE) });
  } catch (error) {
    content.append(el('div', { class: 'messages error' }, error.message));
  }
  const rows = (Array.isArray(backTests) ? backTests : []).slice(0, LIST_PAGE_SIZE).map((b) => ({
    cells: [
      shortBotName(b.botPath),
      configText(b.backTestRequest?.indicatorParam),
      localDateTime(b.priority),
      b.status ?? '',
      b.note ?? '',
    ],
    detail: () => detail(b),
  }));
  content.append(el('div', { class: 'table-wrap' }, expandableTable(COLUMNS, rows)));
}

whileWaiting(load());
