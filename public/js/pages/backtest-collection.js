// The back-test list: the newest 100 back-tests, each opening its details
// and a button to its runs.
import { el, labelled } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { detailButton, loadRecordList } from '../ui/record-list.js';
import { configText } from '../lib/indicator.js';
import { localDateTime } from '../lib/format.js';
import { shortBotName } from '../lib/trades.js';

const content = mountFrame('Your BackTests');

function detail(backTest) {
  const request = backTest.backTestRequest ?? {};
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
    detailButton(`/backtest/run?ident=${encodeURIComponent(backTest.ident ?? '')}`));
}

whileWaiting(loadRecordList(content, {
  url: '/api/backtest',
  cells: (b) => [
    shortBotName(b.botPath),
    configText(b.backTestRequest?.indicatorParam),
    localDateTime(b.priority),
    b.status ?? '',
    b.note ?? '',
  ],
  detail,
}));
