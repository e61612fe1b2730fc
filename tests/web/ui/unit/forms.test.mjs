import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseIndicatorText, configText } from '../../../../public/js/lib/indicator.js';
import {
  backTestMessages, backTestRequest, onlineMessages, onlineRequest, isDay, isDecimal,
  MAIN_INTERVAL_MESSAGE, BALANCE_MESSAGE,
} from '../../../../public/js/lib/validate.js';

const defaults = {
  startDate: '2026-01-01', endDate: '2026-03-04', exchange: 'binance_future', coin: 'BTCUSDT',
  orderType: 'MARKET', makerFee: '0.0002', takerFee: '0.0004', mainInterval: '5m',
  otherIntervals: [], btcDomIntervals: [], preFetchBar: '', initBalance: '1000', numberWorker: '1',
  botPath: 'localhost:8888', botName: 'my first bot', indicatorText: 'rsi=14,36,48\nsma=34,55,89',
};

test('indicator text: one entry per line with "=", the value ending at a second "="', () => {
  assert.deepEqual(parseIndicatorText('rsi=14,36,48\n\nsma=34,55,89\nnoequals\n'),
    { rsi: '14,36,48', sma: '34,55,89' });
  assert.deepEqual(parseIndicatorText('a=1=2\r\nb='), { a: '1', b: '' });
  assert.deepEqual(parseIndicatorText(''), {});
  assert.equal(configText({ a: '1', b: 'x' }), 'a=1;b=x');
  assert.equal(configText(null), '');
});

test('a back-test form with every box emptied fails all twelve checks, in order', () => {
  const emptied = {
    startDate: '', endDate: '', exchange: '', coin: '', orderType: '', makerFee: '', takerFee: '',
    mainInterval: '', otherIntervals: [], btcDomIntervals: [], preFetchBar: '', initBalance: '',
    numberWorker: '', botPath: '', botName: '', indicatorText: '',
  };
  assert.deepEqual(backTestMessages(emptied), [
    'Start date is invalid', 'End date is invalid', 'Exchange is invalid', 'Bot order type is invalid',
    'Maker fee is invalid', 'Taker fee is invalid', MAIN_INTERVAL_MESSAGE, BALANCE_MESSAGE,
    'Number parralelism is invalid', "Bot path can't empty", "Bot name can't empty",
    "Indicator param can't empty",
  ]);
  assert.equal(MAIN_INTERVAL_MESSAGE,
    'Main interval is invalid , allowed value: 1m, 3m, 5m, 15m, 30m, 1h, 2h, 4h, 6h, 8h, 1d, 3d, 1w');
});

test('back-test checks: boundaries of each value', () => {
  const only = (change) => backTestMessages({ ...defaults, ...change });
  assert.deepEqual(only({}), []);
  assert.deepEqual(only({ startDate: '2026-02-30' }), ['Start date is invalid']);
  assert.deepEqual(only({ initBalance: '0' }), []);
  assert.deepEqual(only({ initBalance: '-1' }), [BALANCE_MESSAGE]);
  assert.deepEqual(only({ numberWorker: '0' }), ['Number parralelism is invalid']);
  assert.deepEqual(only({ numberWorker: '1.5' }), ['Number parralelism is invalid']);
  assert.deepEqual(only({ makerFee: '0.0x' }), ['Maker fee is invalid']);
  assert.deepEqual(only({ mainInterval: '1mo' }), [MAIN_INTERVAL_MESSAGE]);
  assert.deepEqual(only({ exchange: 'local', mainInterval: '/data/a.csv' }), []);
  assert.deepEqual(only({ indicatorText: 'no equals sign' }), ["Indicator param can't empty"]);
  assert.deepEqual(only({ botPath: '   ' }), ["Bot path can't empty"]);
  assert.ok(isDay('2024-02-29') && !isDay('2023-02-29') && !isDay('2024-2-01'));
  assert.ok(isDecimal('0.0002') && isDecimal('1e-4') && isDecimal('.5') && !isDecimal('') && !isDecimal('1,5'));
});

test('the back-test request carries the numbers as the texts typed', () => {
  const body = backTestRequest(defaults);
  assert.deepEqual(body, {
    starDateStr: '2026-01-01', endDateStr: '2026-03-04', exchange: 'binance_future', coin: 'BTCUSDT',
    botOrderType: 'MARKET', makerFee: '0.0002', takerFee: '0.0004', mainInterval: '5m',
    preFetchBar: '', initBalance: '1000', numberWorker: '1', botPath: 'localhost:8888',
    botName: 'my first bot', indicatorParam: { rsi: '14,36,48', sma: '34,55,89' },
    otherIntervals: [], btcDomIntervals: [],
  });
  assert.ok(!('enableCloseMode' in body));
  const local = backTestRequest({
    ...defaults, exchange: 'local', mainInterval: ' /d/main.csv ',
    otherIntervals: '/d/1h.csv, /d/4h.csv,', btcDomIntervals: ['5m'],
  });
  assert.equal(local.mainInterval, '/d/main.csv');
  assert.deepEqual(local.otherIntervals, ['/d/1h.csv', '/d/4h.csv']);
  assert.deepEqual(local.btcDomIntervals, []);
});

const onlineDefaults = {
  exchange: 'binance_future', coin: 'BTCUSDT', orderType: 'MARKET', makerFee: '0.0002',
  takerFee: '0.0004', mainInterval: '5m', otherIntervals: ['5m', '4h'], btcDomIntervals: ['5m', '4h'],
  preFetchBar: '100', initBalance: '0', botPath: 'localhost:8088', botName: '', indicatorText: '',
};

test('the online form with its defaults is refused for its balance', () => {
  assert.deepEqual(onlineMessages(onlineDefaults), [BALANCE_MESSAGE]);
  assert.deepEqual(onlineMessages({ ...onlineDefaults, initBalance: '500' }), []);
  assert.deepEqual(onlineMessages({
    ...onlineDefaults, exchange: 'local', orderType: 'x', makerFee: '0', takerFee: '',
    mainInterval: '', initBalance: '-5',
  }), ['Exchange is invalid', 'Bot order type is invalid', 'Maker fee is invalid',
    'Taker fee is invalid', MAIN_INTERVAL_MESSAGE, BALANCE_MESSAGE]);
});

test('the online body holds numbers, null for a box without one, botName only when typed', () => {
  const body = onlineRequest({ ...onlineDefaults, initBalance: '250.5', preFetchBar: 'x', indicatorText: 'a=1' });
  assert.deepEqual(body, {
    enableCloseMode: false, preFetchBar: null, initBalance: 250.5, makerFee: 0.0002, takerFee: 0.0004,
    botOrderType: 'MARKET', indicatorParam: { a: '1' }, coin: 'BTCUSDT', mainInterval: '5m',
    exchange: 'binance_future', otherIntervals: ['5m', '4h'], botPath: 'localhost:8088',
    btcDomIntervals: ['5m', '4h'],
  });
  assert.equal(onlineRequest({ ...onlineDefaults, botName: ' bot ' }).botName, 'bot');
});
