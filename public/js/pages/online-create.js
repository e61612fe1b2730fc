// The online form: the back-test form's controls for one live run. Numbers
// are sent as numbers, and a box without one as null.
import { el } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { postJson } from '../ui/api.js';
import { coinLoader } from '../ui/coins.js';
import { coinPicker, intervalButtons, choiceBox, block, row } from '../ui/controls.js';
import { messageArea } from '../ui/messages.js';
import { feeInputs, orderTypeSelect, submitHandler } from '../ui/request-form.js';
import { onlineMessages, onlineRequest } from '../lib/validate.js';
import { parseIndicatorText, configText } from '../lib/indicator.js';
import { EXCHANGES } from '../lib/constants.js';

const content = mountFrame('Trade setup');

const exchange = el('select', { name: 'exchange' },
  el('option', { value: EXCHANGES.BINANCE_FUTURE }, 'Binance Future'));
const coinList = coinPicker({ value: 'BTCUSDT' });
const fees = feeInputs();
const orderType = orderTypeSelect();
const mainButtons = intervalButtons({ multiple: false, value: '5m', name: 'mainInterval' });
const otherButtons = intervalButtons({ multiple: true, value: ['5m', '4h'], name: 'otherIntervals' });
const domButtons = intervalButtons({ multiple: true, value: ['5m', '4h'], name: 'btcDomIntervals' });
const botName = el('input', { type: 'text', name: 'botName', placeholder: 'My bot' });
const botPath = el('input', { type: 'text', name: 'botPath', value: 'localhost:8088' });
const preFetchBar = el('input', { type: 'text', name: 'preFetchBar', placeholder: '150', value: '100' });
const indicators = el('textarea', {
  name: 'indicatorParam', rows: 5, placeholder: 'rsi=14,36,48\nsma=34,55,89',
});
// The parameters are read on every change, and what they give is shown.
const parsed = el('div', { class: 'hint', id: 'parsedParams' });
indicators.addEventListener('input', () => {
  parsed.textContent = configText(parseIndicatorText(indicators.value), '; ');
});
const balance = choiceBox({ choices: ['1000', '5000', '10000'], suffix: '$', placeholder: '1000$', value: '0', name: 'initBalance' });
const messages = messageArea();

const coins = coinLoader({ exchange, coinList });
const loadCoins = coins.load;
exchange.addEventListener('change', loadCoins);

function values() {
  return {
    exchange: exchange.value,
    coin: coinList.value,
    orderType: orderType.value,
    makerFee: fees.makerFee.value,
    takerFee: fees.takerFee.value,
    mainInterval: mainButtons.value,
    otherIntervals: otherButtons.value,
    btcDomIntervals: domButtons.value,
    preFetchBar: preFetchBar.value,
    initBalance: balance.value,
    botPath: botPath.value,
    botName: botName.value,
    indicatorText: indicators.value,
  };
}

const form = el('form', {
  class: 'form', novalidate: true,
  onsubmit: submitHandler({
    values,
    check: onlineMessages,
    send: (v) => postJson('/api/online', onlineRequest(v)),
    messages,
  }),
},
block('Exchange Config',
  row('Exchange *', exchange),
  row('Coin *', coinList.root, coins.failure),
  fees.row,
  row('Bot Order Type', orderType),
  el('h3', {}, 'Candle intervals'),
  row('Main candle interval *', mainButtons.root),
  row('Support candle intervals', otherButtons.root),
  row('BTC.Dom(binance future only)', domButtons.root)),
block('Trade Config',
  el('h3', {}, 'Bot config'),
  row('name *', botName),
  row('path *', botPath),
  el('h3', {}, 'Algorithm config'),
  row('Prefetch Bars *', preFetchBar),
  row('Indicator params *', indicators, parsed),
  row('Initiation balance *', balance.root)),
messages.root,
el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary' }, 'Submit')));

content.append(form);
whileWaiting(loadCoins());
