// The online list: the newest 100 online runs, each opening its details and
// a button to the run's page.
import { el, labelled } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { getJson } from '../ui/api.js';
import { expandableTable } from '../ui/expandable.js';
import { configText } from '../lib/indicator.js';
import { localDateTime } from '../lib/format.js';
import { LIST_PAGE_SIZE } from '../lib/constants.js';

const content = mountFrame('Your Trades');

const COLUMNS = [
  { heading: 'Bot name', width: '25%' },
  { heading: 'Bot config', width: '30%' },
  { heading: 'Date Created', width: '15%' },
  { heading: 'Status', width: '10%' },
  { heading: 'Note', width: '20%' },
];

function detail(online) {
  const request = online.onlineRequest ?? {};
  const url = `/online/detail?ident=${encodeURIComponent(online.ident ?? '')}`;
  return el('div', { class: 'details' },
    labelled('Bot name', request.botName ?? ''),
    labelled('Bot config', configText(request.indicatorParam)),
    labelled('Bot note', online.note ?? '', 'value note'),
    el('button', {
      type: 'button', class: 'primary',
      onclick: (event) => { event.stopPropagation(); location.assign(url); },
    }, 'Detail'));
}

async function load() {
  let runs = [];
  try {
    runs = await getJson('/api/online', { page: '1', pageSize: String(LIST_PAGE_SIZE) });
  } catch (error) {
    content.append(el('div', { class: 'messages error' }, error.message));
  }
  const rows = (Array.isArray(runs) ? runs : []).slice(0, LIST_PAGE_SIZE).map((o) => ({
    cells: [
      o.onlineRequest?.botName ?? '',
      configText(o.onlineRequest?.indicatorParam),
      localDateTime(o.startTime),
      o.status ?? '',
      o.note ?? '',
    ],
    detail: () => detail(o),
  }));
  content.append(el('div', { class: 'table-wrap narrow' }, expandableTable(COLUMNS, rows)));
}

whileWaiting(load());
