// The online list: the newest 100 online runs, each opening its details and
// a button to the run's page.
import { el, labelled } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { detailButton, loadRecordList } from '../ui/record-list.js';
import { configText } from '../lib/indicator.js';
import { localDateTime } from '../lib/format.js';

const content = mountFrame('Your Trades');

function detail(online) {
  const request = online.onlineRequest ?? {};
  return el('div', { class: 'details' },
    labelled('Bot name', request.botName ?? ''),
    labelled('Bot config', configText(request.indicatorParam)),
    labelled('Bot note', online.note ?? '', 'value note'),
    detailButton(`/online/detail?ident=${encodeURIComponent(online.ident ?? '')}`));
}

whileWaiting(loadRecordList(content, {
  url: '/api/online',
  cells: (o) => [
    o.onlineRequest?.botName ?? '',
    configText(o.onlineRequest?.indicatorParam),
    localDateTime(o.startTime),
    o.status ?? '',
    o.note ?? '',
  ],
  detail,
  tableClass: 'table-wrap narrow',
}));
