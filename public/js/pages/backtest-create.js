// The back-test form: checks the values, then posts the request as the
// form field backTestRequest and shows the new back-test's ident.
import { el } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { postForm } from '../ui/api.js';
import { coinLoader } from '../ui/coins.js';
import { datePicker, coinPicker, intervalButtons, choiceBox, block, row } from '../ui/controls.js';
import { messageArea } from '../ui/messages.js';
import { feeInputs, orderTypeSelect, submitHandler } from '../ui/request-form.js';
import { backTestMessages, backTestRequest } from '../lib/validate.js';
import { localDay } from '../lib/format.js';
import { EXCHANGES } from '../lib/constants.js';

const content = mountFrame('Submit Backtest Request');
const today = new Date();

const startDate = datePicker({ value: `${today.getFullYear()}-01-01`, placeholder: 'Start date', name: 'startDate' });
const endDate = datePicker({ value: localDay(today), placeholder: 'End date', name: 'endDate' });
const exchange = el('select', { name: 'exchange' },
  el('option', { value: EXCHANGES.BINANCE_FUTURE }, 'Binance Future'),
  el('option', { value: EXCHANGES.LOCAL }, 'Local'));
const coinList = coinPicker({ value: 'BTCUSDT' });
const coinText = el('input', { type: 'text', name: 'coin', placeholder: 'Coin name', value: 'BTCUSDT' });
const fees = feeInputs();
const orderType = orderTypeSelect();
const mainButtons = intervalButtons({ multiple: false, value: '5m', name: 'mainInterval' });
const mainPath = el('input', { type: 'text', name: 'mainPath', placeholder: '/path/to/candle.csv' });
const otherButtons = intervalButtons({ multiple: true, value: [], name: 'otherIntervals' });
const otherPaths = el('input', {
  type: 'text', name: 'otherPaths',
  placeholder: '/path/to/csv_1h.csv,/path/to/csv_4h.csv,/path/to/csv_1d.csv',
});
const domButtons = intervalButtons({ multiple: true, value: [], name: 'btcDomIntervals' });
const botName = el('input', { type: 'text', name: 'botName', value: 'my first bot' });
const botPath = el('input', { type: 'text', name: 'botPath', value: 'localhost:8888' });
const preFetchBar = el('input', { type: 'text', name: 'preFetchBar', placeholder: '150' });
const indicators = el('textarea', {
  name: 'indicatorParam', rows: 5, placeholder: 'rsi=14,36,48\nsma=34,55,89',
});
const balance = choiceBox({ choices: ['1000', '5000', '10000'], suffix: '$', placeholder: '1000$', value: '1000', name: 'initBalance' });
const threads = choiceBox({ choices: ['1', '2', '4', '6', '12'], placeholder: '1', value: '1', name: 'numberWorker' });
const messages = messageArea();
const submit = el('button', { type: 'submit', class: 'primary' }, 'Submit');

const domRow = row('BTC.Dom(binance future only)', domButtons.root);
const isLocal = () => exchange.value === EXCHANGES.LOCAL;

function showExchangeControls() {
  const local = isLocal();
  coinList.root.hidden = local;
  coinText.hidden = !local;
  mainButtons.root.hidden = local;
  mainPath.hidden = !local;
  otherButtons.root.hidden = local;
  otherPaths.hidden = !local;
  domRow.hidden = local;
}

const coins = coinLoader({ exchange, coinList });
const loadCoins = coins.load;

exchange.addEventListener('change', () => {
  if (isLocal()) {
    coinText.value = coinList.value;
    mainPath.value = '';
    otherPaths.value = '';
  } else {
    if (coinText.value.trim() !== '') coinList.value = coinText.value.trim();
    mainButtons.value = '5m';
    otherButtons.value = [];
  }
  showExchangeControls();
  loadCoins();
});

function values() {
  const local = isLocal();
  return {
    startDate: startDate.value,
    endDate: endDate.value,
    exchange: exchange.value,
    coin: local ? coinText.value : coinList.value,
    orderType: orderType.value,
    makerFee: fees.makerFee.value,
    takerFee: fees.takerFee.value,
    mainInterval: local ? mainPath.value : mainButtons.value,
    otherIntervals: local ? otherPaths.value : otherButtons.value,
    btcDomIntervals: domButtons.value,
    preFetchBar: preFetchBar.value,
    initBalance: balance.value,
    numberWorker: threads.value,
    botPath: botPath.value,
    botName: botName.value,
    indicatorText: indicators.value,
  };
}

const form = el('form', {
  class: 'form', novalidate: true,
  onsubmit: submitHandler({
    values,
    check: backTestMessages,
    send: (v) => postForm('/api/backtest', { backTestRequest: JSON.stringify(backTestRequest(v)) }),
    messages,
  }),
},
block('Exchange Config',
  row('Date range *', el('div', { class: 'inline' }, startDate.root, endDate.root)),
  row('Exchange *', exchange),
  row('Coin *', coinList.root, coinText, coins.failure),
  fees.row,
  row('Bot Order Type', orderType),
  el('h3', {}, 'Candle intervals'),
  row('Main candle interval *', mainButtons.root, mainPath),
  row('Support candle intervals', otherButtons.root, otherPaths),
  domRow),
block('Backtest Config',
  el('h3', {}, 'Bot config'),
  row('name *', botName),
  row('path *', botPath),
  el('h3', {}, 'Algorithm config'),
  row('Prefetch Bars *', preFetchBar),
  row('Indicator params *', indicators),
  row('Initiation balance *', balance.root),
  row('Backtesting parallelism', threads.root)),
messages.root,
el('div', { class: 'actions' }, submit));

content.append(form);
showExchangeControls();
whileWaiting(loadCoins());
