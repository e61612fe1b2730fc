// The pages against a stub of the JSON API, served by a small static
// server of the test's own: formatting, paging, the forms' checks and
// bodies, stored texts shown as text, the online page's repeated requests.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  startStaticServer, launchBrowser, StubApi, reply, shoot, rawParam, serverIdentTwice, serverIdentOnce,
} from './harness.mjs';
import { BACKTESTS, XSS, run, report, online, ORDER_JSON } from './fixtures.mjs';

let server;
let browser;

before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// A fresh browser context with its stub; page errors fail the test.
async function open(configure) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const api = new StubApi(server.url);
  api.on('GET', '/api/coininfo', ({ query }) => (query.get('exchange') === 'binance_future'
    ? [{ coin: 'BTCUSDT' }, { coin: 'ETHUSDT' }, { coin: 'SOLUSDT' }] : []));
  configure?.(api);
  await api.attach(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error));
  const done = async () => {
    assert.deepEqual(errors.map(String), [], 'no script error on the page');
    assert.deepEqual(api.outside, [], 'no request leaves for another host');
    assert.equal(await page.evaluate(() => window.__planted), undefined, 'no planted script ran');
    await context.close();
  };
  return { page, api, done };
}

const texts = (page, selector) => page.locator(selector).allTextContents();

test('the root shows the back-test form, the frame leads to each page, unknown paths are 404', async () => {
  const { page, api, done } = await open();
  await page.goto(`${server.url}/`);
  await page.waitForURL(/\/backtest\/create$/);
  assert.equal(await page.textContent('h1'), 'Submit Backtest Request');
  assert.equal(await page.title(), 'Quill Harbor');
  assert.equal(await page.getAttribute('meta[name=description]', 'content'), 'Your alogrithmic trading engine');
  assert.ok(await page.getAttribute('link[rel=icon]', 'href'));
  const logo = page.locator('.sidebar img.logo');
  assert.equal(await logo.getAttribute('alt'), 'Quill harbor');
  assert.deepEqual(await logo.evaluate((img) => [img.naturalWidth, img.naturalHeight, img.width]), [256, 256, 256]);
  assert.deepEqual(await texts(page, '.sidebar li'),
    ['Create Backtest', 'Backtest history', 'Trade Setup', 'Trade History', 'Settings']);
  assert.deepEqual(await page.locator('.sidebar li a').evaluateAll((links) => links.map((a) => a.getAttribute('href'))),
    ['/backtest/create', '/backtest/collection', '/online/create', '/online/collection']);
  assert.equal(await page.locator('.sidebar li:last-child a').count(), 0, 'Settings leads nowhere');
  const licence = await page.request.get(`${server.url}/vendor/lightweight-charts.LICENSE.txt`);
  assert.match(await licence.text(), /Apache License/);
  const library = await page.request.get(`${server.url}/vendor/lightweight-charts.standalone.production.js`);
  assert.match((await library.text()).slice(0, 200), /@license[\s\S]*TradingView/);
  assert.equal(rawParam(api.calls('GET', '/api/coininfo')[0], 'exchange'), 'binance_future');
  await shoot(page, 'backtest-create');

  await page.click('.sidebar-toggle');
  assert.equal(await page.locator('.sidebar .logo').isVisible(), false);
  await shoot(page, 'sidebar-collapsed');
  await page.click('.sidebar-toggle');

  await page.click('text=Trade History');
  await page.waitForURL(/\/online\/collection$/);
  assert.equal(await page.textContent('h1'), 'Your Trades');

  await page.goto(`${server.url}/no/such/page`);
  await page.waitForSelector('.not-found');
  assert.equal(await page.title(), '404: This page could not be found.');
  assert.equal(await page.textContent('.not-found h1'), '404');
  assert.equal(await page.textContent('.not-found h2'), 'This page could not be found.');
  await shoot(page, 'not-found');
  await done();
});

test('a back-test form with every box emptied shows the twelve messages and sends nothing', async () => {
  const { page, api, done } = await open();
  await page.goto(`${server.url}/backtest/create`);
  await page.waitForSelector('form');
  // The calendar writes a chosen day yyyy-MM-dd; Clear empties the button.
  await page.click('button[name=startDate]');
  const calendar = page.locator('.popover.calendar:visible');
  assert.equal(await calendar.locator('select.year option').first().textContent(), '2010');
  assert.equal(await calendar.locator('select.year option').last().textContent(), String(new Date().getFullYear()));
  await calendar.locator('select.year').selectOption('2024');
  await calendar.locator('select.month').selectOption('1');
  await calendar.locator('button.day', { hasText: /^29$/ }).click();
  assert.equal(await page.textContent('button[name=startDate]'), '2024-02-29');
  await page.click('button[name=startDate]');
  await shoot(page, 'backtest-create-calendar');
  for (const name of ['startDate', 'endDate']) {
    if (name === 'endDate') await page.click(`button[name=${name}]`);
    await page.locator('.popover.calendar:visible >> text=Clear').click();
  }
  assert.deepEqual(await texts(page, '.picker-button[name]'), ['Start date', 'End date']);
  // Neither list offers an empty choice; the page must still refuse one.
  await page.$eval('select[name=exchange]', (s) => { s.value = ''; s.dispatchEvent(new Event('change')); });
  await page.$eval('select[name=botOrderType]', (s) => { s.value = ''; });
  await page.click('[data-name=mainInterval] >> text="5m"');
  for (const name of ['makerFee', 'takerFee', 'initBalance', 'numberWorker', 'botPath', 'botName']) {
    await page.fill(`[name=${name}]`, '');
  }
  await page.click('button[type=submit]');
  assert.deepEqual(await texts(page, '#messages .message'), [
    'Start date is invalid', 'End date is invalid', 'Exchange is invalid', 'Bot order type is invalid',
    'Maker fee is invalid', 'Taker fee is invalid',
    'Main interval is invalid , allowed value: 1m, 3m, 5m, 15m, 30m, 1h, 2h, 4h, 6h, 8h, 1d, 3d, 1w',
    'Init balance is invalid, must be a positive number', 'Number parralelism is invalid',
    "Bot path can't empty", "Bot name can't empty", "Indicator param can't empty",
  ]);
  assert.equal(api.calls('POST', '/api/backtest').length, 0);
  await shoot(page, 'backtest-create-emptied');
  await done();
});

test('the back-test form sends its defaults and the parsed parameters, then shows the ident', async () => {
  const ident = 'my first bot_binance_future_BTCUSDT_2026-01-01_2026-02-01_2026-02-01-10-00';
  let answer = { ident };
  const { page, api, done } = await open((stub) => stub.on('POST', '/api/backtest', () => answer));
  await page.goto(`${server.url}/backtest/create`);
  await page.waitForSelector('form');
  await page.fill('[name=indicatorParam]', 'rsi=14,36,48\n\nnot a parameter\nsma=34,55,89');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.ok');
  assert.deepEqual(await texts(page, '#messages .message'), [ident]);

  const [sent] = api.calls('POST', '/api/backtest');
  assert.match(sent.headers['content-type'], /^multipart\/form-data; boundary=/);
  const field = /name="backTestRequest"\r\n\r\n([\s\S]*?)\r\n--/.exec(sent.body);
  assert.ok(field, 'the body holds the form field backTestRequest');
  const body = JSON.parse(field[1]);
  const now = new Date();
  const day = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  assert.deepEqual(body, {
    starDateStr: `${now.getFullYear()}-01-01`, endDateStr: day(now), exchange: 'binance_future',
    coin: 'BTCUSDT', botOrderType: 'MARKET', makerFee: '0.0002', takerFee: '0.0004', mainInterval: '5m',
    preFetchBar: '', initBalance: '1000', numberWorker: '1', botPath: 'localhost:8888',
    botName: 'my first bot', indicatorParam: { rsi: '14,36,48', sma: '34,55,89' },
    otherIntervals: [], btcDomIntervals: [],
  });

  // The server's refusal is shown as it said it, and the values stay.
  answer = reply(400, 'InvalidRequestError: planted <b>text</b>');
  await page.click('[data-name=otherIntervals] >> text="4h"');
  await page.click('[data-name=otherIntervals] >> text="1h"');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.error');
  assert.deepEqual(await texts(page, '#messages .message'), ['InvalidRequestError: planted <b>text</b>']);
  const second = JSON.parse(/name="backTestRequest"\r\n\r\n([\s\S]*?)\r\n--/.exec(api.calls('POST', '/api/backtest')[1].body)[1]);
  assert.deepEqual(second.otherIntervals, ['1h', '4h']);
  assert.equal(await page.inputValue('[name=indicatorParam]'), 'rsi=14,36,48\n\nnot a parameter\nsma=34,55,89');
  await done();
});

test('"Local" turns intervals into path boxes, the coin into a text box, and skips the interval check', async () => {
  const { page, api, done } = await open((stub) => stub.on('POST', '/api/backtest', () => ({ ident: 'local-ident' })));
  await page.goto(`${server.url}/backtest/create`);
  await page.waitForSelector('form');
  await page.click('.coin-button');
  await page.fill('.coin-search', 'eth');
  assert.deepEqual(await texts(page, '.coin-list li'), ['ETHUSDT']);
  await page.fill('.coin-search', 'nothing');
  assert.deepEqual(await texts(page, '.coin-list li'), ['No Coin found.']);
  await page.fill('.coin-search', 'sol');
  await page.click('.coin-list >> text=SOLUSDT');
  assert.equal(await page.textContent('.coin-button'), 'SOLUSDT');

  await page.selectOption('select[name=exchange]', 'local');
  await page.waitForFunction(() => document.querySelector('[name=mainPath]').offsetParent !== null);
  assert.equal(rawParam(api.calls('GET', '/api/coininfo').at(-1), 'exchange'), 'local');
  assert.equal(await page.isVisible('[data-name=mainInterval]'), false);
  assert.equal(await page.isVisible('[data-name=otherIntervals]'), false);
  assert.equal(await page.isVisible('[data-name=btcDomIntervals]'), false);
  assert.equal(await page.isVisible('text=BTC.Dom(binance future only)'), false);
  assert.equal(await page.isVisible('.coin-button'), false);
  assert.equal(await page.getAttribute('[name=mainPath]', 'placeholder'), '/path/to/candle.csv');
  assert.equal(await page.getAttribute('[name=otherPaths]', 'placeholder'),
    '/path/to/csv_1h.csv,/path/to/csv_4h.csv,/path/to/csv_1d.csv');
  assert.equal(await page.inputValue('input[name=coin]'), 'SOLUSDT');
  await page.fill('input[name=coin]', 'MYCOIN');
  await page.fill('[name=otherPaths]', '/data/1h.csv,/data/4h.csv');
  await page.fill('[name=indicatorParam]', 'a=1');
  await shoot(page, 'backtest-create-local');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.ok');
  const body = JSON.parse(/name="backTestRequest"\r\n\r\n([\s\S]*?)\r\n--/.exec(api.calls('POST', '/api/backtest')[0].body)[1]);
  assert.equal(body.exchange, 'local');
  assert.equal(body.coin, 'MYCOIN');
  assert.equal(body.mainInterval, '');
  assert.deepEqual(body.otherIntervals, ['/data/1h.csv', '/data/4h.csv']);

  // Back to the exchange: main interval 5m again, other intervals empty.
  await page.selectOption('select[name=exchange]', 'binance_future');
  assert.deepEqual(await texts(page, '[data-name=mainInterval] .chip.on'), ['5m']);
  assert.deepEqual(await texts(page, '[data-name=otherIntervals] .chip.on'), []);
  await done();
});

test('the online form refuses its default balance, then posts numbers as numbers', async () => {
  const { page, api, done } = await open((stub) => stub.on('POST', '/api/online', () => ({ ident: 'live-BTCUSDT-binance_future-1', onlineId: null })));
  await page.goto(`${server.url}/online/create`);
  await page.waitForSelector('form');
  assert.equal(await page.textContent('h1'), 'Trade setup');
  assert.deepEqual(await page.locator('select[name=exchange] option').allTextContents(), ['Binance Future']);
  assert.equal(await page.getAttribute('[name=botName]', 'placeholder'), 'My bot');
  assert.equal(await page.inputValue('[name=botPath]'), 'localhost:8088');
  await page.click('button[type=submit]');
  assert.deepEqual(await texts(page, '#messages .message'), ['Init balance is invalid, must be a positive number']);
  assert.equal(api.calls('POST', '/api/online').length, 0);
  await shoot(page, 'online-create-defaults');

  await page.click('.choice-box >> text="5000$"');
  await page.fill('[name=indicatorParam]', 'rsi=14\nmode=fast=ignored');
  assert.equal(await page.textContent('#parsedParams'), 'rsi=14; mode=fast');
  await page.fill('[name=preFetchBar]', '');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.ok');
  assert.deepEqual(await texts(page, '#messages .message'), ['live-BTCUSDT-binance_future-1']);
  const [sent] = api.calls('POST', '/api/online');
  assert.match(sent.headers['content-type'], /^application\/json/);
  assert.deepEqual(JSON.parse(sent.body), {
    enableCloseMode: false, preFetchBar: null, initBalance: 5000, makerFee: 0.0002, takerFee: 0.0004,
    botOrderType: 'MARKET', indicatorParam: { rsi: '14', mode: 'fast' }, coin: 'BTCUSDT', mainInterval: '5m',
    exchange: 'binance_future', otherIntervals: ['5m', '4h'], botPath: 'localhost:8088',
    btcDomIntervals: ['5m', '4h'],
  });
  await done();
});

test('the back-test list shows the newest 100, stored texts as text, and opens the runs', async () => {
  const { page, api, done } = await open((stub) => {
    stub.on('GET', '/api/backtest', ({ query }) => {
      const size = Number(query.get('pageSize'));
      const start = (Number(query.get('page')) - 1) * size;
      return BACKTESTS.slice(start, start + size);
    });
    stub.on('GET', '/api/backtestrun', () => ({ backTestRuns: [], totalBackTestRun: 0 }));
  });
  await page.goto(`${server.url}/backtest/collection`);
  await page.waitForSelector('table.list tbody tr');
  const [asked] = api.calls('GET', '/api/backtest');
  assert.deepEqual([asked.query.get('page'), asked.query.get('pageSize')], ['1', '100']);
  assert.equal(await page.locator('tr.main-row').count(), 100);
  assert.deepEqual(await texts(page, 'table.list th'), ['Bot name', 'Bot config', 'Date Created', 'Status', 'Note']);
  const first = await texts(page, 'tr.main-row >> nth=0 >> td');
  assert.equal(first[0], XSS);
  assert.equal(first[1], `${XSS}=1,2`);
  assert.match(first[2], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
  assert.equal(first[3], 'FINISHED');
  assert.equal(await page.locator('table.list img').count(), 0);
  assert.deepEqual(await texts(page, 'tr.main-row >> nth=1 >> td'),
    ['bot129', 'rsi=14,36;sma=34', (await texts(page, 'tr.main-row >> nth=1 >> td'))[2], 'FINISHED', '']);

  await page.click('tr.main-row >> nth=1');
  await page.click('tr.main-row >> nth=0');
  assert.equal(await page.locator('tr.detail-row:visible').count(), 2, 'several detail rows stay open');
  const detail = page.locator('tr.detail-row >> nth=0');
  assert.deepEqual(await detail.locator('.label').allTextContents(), [
    'Bot name:', 'Bot config:', 'Time range:', 'Order Type:', 'Exchange:', 'Symbol:', 'Main Interval:',
    'Other Intervals:', 'Fee:', 'Bot note:']);
  assert.deepEqual(await detail.locator('.value').allTextContents(), [
    `planted/${XSS}`, `${XSS}=1,2`, '2026-01-01 -> 2026-01-31', 'MARKET', 'binance_future', 'BTCUSDT', '5m',
    '1h, 4h', 'Taker : 0.0004 - Maker : 0.0002', `Error:${XSS}\n\tat somewhere`]);
  await shoot(page, 'backtest-collection');
  await page.click('tr.main-row >> nth=1');
  assert.equal(await page.locator('tr.detail-row:visible').count(), 1);

  await detail.locator('button', { hasText: 'Detail' }).click();
  await page.waitForURL(/\/backtest\/run\?/);
  await page.waitForSelector('#countLine:has-text("Backtest ran")');
  const [runs] = api.calls('GET', '/api/backtestrun');
  assert.equal(serverIdentTwice(runs), BACKTESTS[0].ident, 'an ident holding "+" reaches the server whole');
  await done();
});

test('the runs table formats values, sorts and pages on the server, exports and opens a run', async () => {
  const ident = 'grid+bot_local_X_2026-01-01_2026-01-31_2026-02-01-10-00';
  const all = Array.from({ length: 61 }, (_, i) => run(i, ident));
  const { page, api, done } = await open((stub) => {
    stub.on('GET', '/api/backtestrun', ({ query }) => {
      const sortBy = query.get('sortBy');
      const key = sortBy.slice(0, -1);
      const sign = sortBy.endsWith('-') ? -1 : 1;
      const order = [...all].sort((a, b) => sign * ((Number(a[key]) || 0) - (Number(b[key]) || 0)));
      const size = Number(query.get('pageSize'));
      const start = (Number(query.get('page')) - 1) * size;
      return { backTestRuns: order.slice(start, start + size), totalBackTestRun: all.length };
    });
    stub.on('GET', '/api/backtestrun/export', () => reply(200, 'config,pnl\nrsi=1;sma=x,99.0\n', 'text/csv'));
    stub.on('GET', '/api/backtestresult', () => report());
  });
  await page.goto(`${server.url}/backtest/run?ident=${encodeURIComponent(ident)}`);
  await page.waitForSelector('tr.run-row');
  assert.equal(await page.textContent('h1'), 'BackTest overrall');
  assert.equal(await page.textContent('#countLine'), '61 Backtest ran');
  const first = api.calls('GET', '/api/backtestrun')[0];
  assert.deepEqual(['sortBy', 'page', 'pageSize'].map((n) => first.query.get(n)), ['profit-', '1', '30']);
  assert.equal(serverIdentTwice(first), ident);

  assert.equal(await page.locator('.switch').count(), 33);
  assert.deepEqual((await texts(page, '.switch')).slice(0, 6),
    ['profit', 'fee', 'pnl', 'num Win', 'num Loss', 'win Loss Ratio']);
  assert.deepEqual(await texts(page, 'table.runs th'),
    ['Profit ▼', 'Fee', 'PNL', 'Win', 'Loss', 'Drawdown', 'Run Up', 'Config']);
  await page.check('.switch input[data-key=drawDownPer]');
  await page.check('.switch input[data-key=winRate]');
  await page.check('.switch input[data-key=expectancy]');
  await page.check('.switch input[data-key=profitToDrawdownRatio]');
  await page.uncheck('.switch input[data-key=fee]');
  assert.deepEqual(await texts(page, 'table.runs th'), ['Profit ▼', 'PNL', 'Win', 'Loss', 'Drawdown',
    'Drawdown Per', 'Run Up', 'Win Rate', 'Profit To Drawdown Ratio', 'Expectancy', 'Config']);
  // Sorted by profit descending, the run with a null profit comes last of page 3; the
  // first rows hold runs 1 and 2 (profits 99 and 98).
  const row = await texts(page, 'tr.run-row >> nth=0 >> td');
  assert.deepEqual(row, ['99.00', '98.00', '3.00', '2.00', '12.50', '12.34%', '20.00', '62.50%', '1.76', 'N/A', 'rsi=1sma=x']);
  assert.deepEqual(await texts(page, 'tr.run-row >> nth=0 >> td.config div'), ['rsi=1', 'sma=x']);
  await shoot(page, 'backtest-run');

  await page.click('text=Previous');
  await page.click('text=Next');
  await page.waitForSelector('#pageLine:has-text("Page 2 of 3")');
  await page.click('text=Next');
  await page.waitForSelector('#pageLine:has-text("Page 3 of 3")');
  assert.equal(await page.locator('tr.run-row').count(), 1);
  assert.equal((await texts(page, 'tr.run-row >> nth=0 >> td'))[0], 'N/A', 'a null profit shows N/A');
  const before = api.calls('GET', '/api/backtestrun').length;
  await page.click('text=Next');
  await page.click('text=Next');
  assert.equal(api.calls('GET', '/api/backtestrun').length, before, 'Next does nothing on the last page');
  assert.deepEqual(api.calls('GET', '/api/backtestrun').map((c) => c.query.get('page')), ['1', '2', '3']);

  await page.click('table.runs th[data-key=pnl]');
  await page.waitForSelector('#pageLine:has-text("Page 1 of 3")');
  const resorted = api.calls('GET', '/api/backtestrun').at(-1);
  assert.deepEqual([resorted.query.get('sortBy'), resorted.query.get('page')], ['pnl-', '1']);
  await page.click('table.runs th[data-key=pnl]');
  await page.waitForSelector('table.runs th[data-key=pnl][aria-sort=ascending]');
  assert.equal(api.calls('GET', '/api/backtestrun').at(-1).query.get('sortBy'), 'pnl+');
  assert.equal((await texts(page, 'tr.run-row >> nth=0 >> td'))[0], '40.00', 'the lowest pnl first');
  const count = api.calls('GET', '/api/backtestrun').length;
  await page.click('text=Previous');
  assert.equal(api.calls('GET', '/api/backtestrun').length, count, 'Previous does nothing on page 1');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=Export CSV')]);
  assert.equal(download.suggestedFilename(), `backtest-runs-${ident}.csv`);
  const exported = api.calls('GET', '/api/backtestrun/export')[0];
  assert.equal(serverIdentOnce(exported), ident, 'the export takes the ident as it came');

  await page.click('tr.run-row >> nth=1');
  await page.waitForURL(/\/backtest\/detail\?/);
  const address = new URL(page.url()).searchParams;
  const clicked = all.find((r) => String(r.position) === address.get('position'));
  assert.ok(clicked);
  assert.deepEqual([address.get('ident'), address.get('len')], [ident, '100']);
  await page.waitForSelector('table.trades tbody tr');
  const result = api.calls('GET', '/api/backtestresult')[0];
  assert.equal(serverIdentTwice(result), ident);
  assert.deepEqual([result.query.get('position'), result.query.get('len')], [String(clicked.position), '100']);
  await done();
});

test('a failed export downloads nothing and says why', async () => {
  const { page, done } = await open((stub) => {
    stub.on('GET', '/api/backtestrun', () => ({ backTestRuns: [], totalBackTestRun: 0 }));
    stub.on('GET', '/api/backtestrun/export', () => reply(404, 'BackTestRun not found'));
  });
  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await page.goto(`${server.url}/backtest/run?ident=x`);
  await page.waitForSelector('#countLine:has-text("0 Backtest ran")');
  await page.click('text=Export CSV');
  await page.waitForSelector('.messages.error:has-text("BackTestRun not found")');
  assert.equal(downloads, 0);
  await done();
});

// How many distinct colours a chart's canvases hold: a blank chart has one.
async function chartColours(page, selector) {
  return page.$eval(selector, (box) => {
    const seen = new Set();
    for (const canvas of box.querySelectorAll('canvas')) {
      const { width, height } = canvas;
      if (!width || !height) continue;
      const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
      for (let i = 0; i < data.length; i += 4 * 37) seen.add(`${data[i]},${data[i + 1]},${data[i + 2]},${data[i + 3]}`);
    }
    return seen.size;
  });
}

test('the back-test detail draws both charts, the statistics and the trades shaded by pairs', async () => {
  const { page, done } = await open((stub) => stub.on('GET', '/api/backtestresult', () => report()));
  await page.goto(`${server.url}/backtest/detail?ident=a%2Bb&position=0&len=10`);
  await page.waitForSelector('table.trades tbody tr');
  await page.waitForFunction(() => document.querySelectorAll('#candleChart canvas').length > 0
    && document.querySelectorAll('#balanceChart canvas').length > 0);
  await page.waitForTimeout(300); // let the charts paint their next frame
  assert.ok(await chartColours(page, '#candleChart') > 10, 'the candle chart is drawn');
  assert.ok(await chartColours(page, '#balanceChart') > 5, 'the balance chart is drawn');
  assert.equal(await page.$eval('#candleChart', (b) => b.getBoundingClientRect().height), 400);
  assert.deepEqual(await texts(page, '.stat-block h2'),
    ['Trade Statistics', 'Revenue Statistics', 'Time Statistics', 'Stability Statistics']);
  const field = async (block, label) => page.locator(`.stat-block[data-title="${block}"] .field`, { hasText: `${label}:` })
    .first().locator('.value').textContent();
  assert.equal(await field('Trade Statistics', 'Profit'), '8.25');
  assert.equal(await field('Trade Statistics', 'Max Loss Streak'), '1.00');
  assert.equal(await field('Revenue Statistics', 'Drawdown %'), '0.43');
  assert.equal(await field('Revenue Statistics', 'RunUp %'), '1.24');
  assert.equal(await field('Stability Statistics', 'Std Profit'), 'N/A');
  assert.equal(await field('Stability Statistics', 'Expectancy'), 'Infinity');
  assert.match(await field('Time Statistics', 'Drawdown Period'), /^2026-01-0[45] -> 2026-01-0[56]$/);
  assert.equal(await field('Time Statistics', 'RunUp Period'), 'N/A');
  assert.equal(await field('Time Statistics', 'RunUp Percent Period'), 'N/A');
  assert.deepEqual(await texts(page, 'table.trades th'), ['Time', 'Type', 'State', 'Volume', 'Pnl', 'Fee', 'Log']);
  assert.deepEqual(await page.locator('table.trades tbody tr').evaluateAll((rows) => rows.map((r) => r.className)),
    ['tone-a', 'tone-a', 'tone-b', 'tone-b']);
  const exitRow = await texts(page, 'table.trades tbody tr >> nth=1 >> td');
  assert.match(exitRow[0], /^\d{4}-\d{2}-\d{2}:\d{2}-\d{2}-\d{2}$/);
  assert.deepEqual(exitRow.slice(1), ['sell', 'exit', '1.50', '12.50', '0.06',
    `symbol=BTCUSDT,pricePrecision=2,tradeLog=${XSS}`]);
  await shoot(page, 'backtest-detail');
  await done();
});

test('a failed result shows the labels without values', async () => {
  const { page, done } = await open((stub) => stub.on('GET', '/api/backtestresult', () => reply(500, 'Internal Server Error')));
  await page.goto(`${server.url}/backtest/detail?ident=x&position=0&len=1`);
  await page.waitForSelector('.messages.error:has-text("Internal Server Error")');
  assert.equal(await page.locator('.stat-block').count(), 4);
  assert.deepEqual([...new Set(await texts(page, '.stat-block .value'))], ['']);
  await done();
});

test('the online pages: stored texts as text, folded payloads, a new request after each answer', async () => {
  const ident = 'live bot-BTCUSDT-binance_future-1767225600000';
  const record = online(ident);
  record.tradePointDtos[1].takeProfitOrderPayload = '';
  const { page, api, done } = await open((stub) => {
    stub.on('GET', '/api/online', () => [online(ident, { status: 'FINISHED', note: `note ${XSS}` })]);
    stub.on('GET', '/api/getOnlineById', () => record);
  });
  await page.goto(`${server.url}/online/collection`);
  await page.waitForSelector('tr.main-row');
  const [asked] = api.calls('GET', '/api/online');
  assert.deepEqual([asked.query.get('page'), asked.query.get('pageSize')], ['1', '100']);
  const cells = await texts(page, 'tr.main-row >> nth=0 >> td');
  assert.deepEqual([cells[0], cells[1], cells[3], cells[4]], [`live ${XSS}`, 'rsi=14', 'FINISHED', `note ${XSS}`]);
  await page.click('tr.main-row');
  assert.deepEqual(await texts(page, 'tr.detail-row .label'), ['Bot name:', 'Bot config:', 'Bot note:']);
  await shoot(page, 'online-collection');
  await page.click('tr.detail-row button:has-text("Detail")');
  await page.waitForURL(/\/online\/detail\?/);
  await page.waitForSelector('table.trades tbody tr');
  assert.equal(serverIdentOnce(api.calls('GET', '/api/getOnlineById')[0]), ident);

  const value = (label) => page.locator('.online-fields .field', { hasText: `${label}:` }).first().locator('.value').textContent();
  assert.equal(await value('Bot Name'), `live ${XSS}`);
  assert.equal(await value('Bot Config'), 'rsi=14');
  assert.match(await value('Date Created'), /^2026-02-03 \d{2}:30:00 \S+/);
  assert.equal(await value('Other Intervals'), '5m, 4h');
  assert.equal(await value('Enable Close Mode'), 'No');
  assert.equal(await value('Init Balance'), '1000');

  const payload = (row, key) => page.locator(`.payload[data-key="${row}:${key}"]`);
  assert.equal(await payload(0, 'order').textContent(), `${ORDER_JSON.slice(0, 20)}...`);
  assert.equal(await payload(0, 'stoploss').textContent(), 'stop-loss order acce...');
  assert.equal(await payload(0, 'takeprofit').textContent(), '...', 'a null payload counts as an empty text');
  assert.equal(await payload(1, 'stoploss').textContent(), '...');
  assert.equal(await payload(1, 'takeprofit').textContent(), '...', 'an empty payload shows "..."');
  assert.equal(await payload(1, 'order').textContent(), `${(XSS + XSS).slice(0, 20)}...`);
  await payload(0, 'order').click();
  assert.equal(await payload(0, 'order').textContent(), JSON.stringify(JSON.parse(ORDER_JSON), null, 2));
  await payload(1, 'order').click();
  assert.equal(await payload(1, 'order').textContent(), XSS + XSS);

  // The page asks again after each answer, and the unfolded payloads stay open.
  const seen = api.calls('GET', '/api/getOnlineById').length;
  while (api.calls('GET', '/api/getOnlineById').length < seen + 2) await page.waitForTimeout(200);
  assert.equal(await payload(0, 'order').textContent(), JSON.stringify(JSON.parse(ORDER_JSON), null, 2));
  await shoot(page, 'online-detail');
  await payload(0, 'order').click();
  assert.equal(await payload(0, 'order').textContent(), `${ORDER_JSON.slice(0, 20)}...`);
  assert.equal(await page.locator('table.trades img').count(), 0);

  await page.click('text=Trade History');
  await page.waitForURL(/\/online\/collection$/);
  const afterLeaving = api.calls('GET', '/api/getOnlineById').length;
  await page.waitForTimeout(1500);
  assert.equal(api.calls('GET', '/api/getOnlineById').length, afterLeaving, 'no request once the page is left');
  await done();
});

test('at 1280x800 the lists show whole creation dates and the charts keep their axis labels inside', async () => {
  const { page, done } = await open((stub) => {
    stub.on('GET', '/api/backtest', () => BACKTESTS.slice(0, 30));
    stub.on('GET', '/api/online', () => [online('live bot-BTCUSDT-binance_future-1767225600000')]);
    // Three months of days: the first one, a new year, lies on the axis' left end.
    stub.on('GET', '/api/backtestresult', () => ({
      ...report(),
      balanceDtos: Array.from({ length: 90 }, (_, d) => ({ time: Date.UTC(2024, 0, 1 + d), value: 1000 - d * 0.7 })),
    }));
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  const wholeDates = async () => page.locator('tr.main-row').evaluateAll((rows) => rows.map((row) => {
    const cell = row.querySelectorAll('td')[2];
    return { text: cell.textContent, cut: cell.scrollWidth > cell.clientWidth };
  }));
  for (const list of ['/backtest/collection', '/online/collection']) {
    await page.goto(`${server.url}${list}`);
    await page.waitForSelector('tr.main-row');
    const dates = await wholeDates();
    assert.ok(dates.length > 0);
    for (const date of dates) {
      assert.match(date.text, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
      assert.equal(date.cut, false, `${list}: "${date.text}" is cut`);
    }
    // The columns keep about the proportions of 25, 30, 15, 10 and 20 per cent.
    const widths = await page.locator('table.list th').evaluateAll((heads) => heads.map((h) => h.offsetWidth));
    const total = widths.reduce((a, b) => a + b, 0);
    [25, 30, 15, 10, 20].forEach((share, i) => {
      assert.ok(Math.abs((100 * widths[i]) / total - share) <= 3.5, `${list} column ${i}: ${widths}`);
    });
    await shoot(page, `${list.split('/')[1]}-collection-1280`);
  }

  await page.goto(`${server.url}/backtest/detail?ident=a&position=0&len=10`);
  await page.waitForFunction(() => document.querySelectorAll('#balanceChart canvas').length > 0);
  await page.waitForTimeout(300);
  for (const id of ['#candleChart', '#balanceChart']) {
    const box = await page.$eval(id, (b) => {
      const own = b.getBoundingClientRect();
      const drawn = [...b.querySelectorAll('canvas')].map((c) => c.getBoundingClientRect());
      return { left: own.left, right: own.right, drawnLeft: Math.min(...drawn.map((r) => r.left)),
        drawnRight: Math.max(...drawn.map((r) => r.right)), page: document.documentElement.clientWidth };
    });
    assert.ok(box.drawnLeft >= box.left - 0.5 && box.drawnRight <= box.right + 0.5, `${id} draws outside its box: ${JSON.stringify(box)}`);
    assert.ok(box.right <= box.page, `${id} reaches past the page: ${JSON.stringify(box)}`);
    // No label of the time axis runs into either end of it.
    const ink = await page.$eval(id, (b) => {
      const axis = [...b.querySelectorAll('canvas')].filter((c) => c.getBoundingClientRect().height < 60)
        .sort((x, y) => y.getBoundingClientRect().width - x.getBoundingClientRect().width)[0];
      const { width, height } = axis;
      const data = axis.getContext('2d').getImageData(0, 0, width, height).data;
      const dark = (x) => {
        let n = 0;
        for (let y = 4; y < height; y += 1) {
          const i = (y * width + x) * 4;
          if (data[i] + data[i + 1] + data[i + 2] < 450) n += 1;
        }
        return n;
      };
      return [0, 1, 2, width - 3, width - 2, width - 1].map(dark);
    });
    assert.deepEqual(ink, [0, 0, 0, 0, 0, 0], `${id}: a time label is cut at an end of the axis`);
  }
  await shoot(page, 'backtest-detail-1280');
  await done();
});

test('offline, the coin list failure stands beside the coin and goes with "Local", even when it answers late', async () => {
  const refusal = 'Server error: runtime_error: GET https://exchange.example/info failed: Couldn\'t resolve host name';
  let answerLate;
  const late = new Promise((done) => { answerLate = done; });
  let asked = 0;
  const { page, done } = await open((stub) => stub.on('GET', '/api/coininfo', async ({ query }) => {
    if (query.get('exchange') !== 'binance_future') return [];
    asked += 1;
    if (asked === 2) await late; // the second ask answers after "Local" is chosen
    return reply(500, refusal);
  }));
  await page.goto(`${server.url}/backtest/create`);
  await page.waitForSelector('.coin-failure:visible');
  assert.equal(await page.textContent('.coin-failure'), `Coin list: ${refusal}`);
  assert.deepEqual(await texts(page, '#messages .message'), [], 'the form\'s message area stays for the form');
  await shoot(page, 'backtest-create-offline');

  await page.selectOption('select[name=exchange]', 'local');
  await page.waitForSelector('.coin-failure', { state: 'hidden' });

  // Back to the exchange and at once to "Local": the exchange's late refusal
  // no longer applies.
  await page.selectOption('select[name=exchange]', 'binance_future');
  await page.selectOption('select[name=exchange]', 'local');
  answerLate();
  await page.waitForFunction(() => document.querySelectorAll('#overlay:not([hidden])').length === 0);
  await page.waitForTimeout(200);
  assert.equal(await page.isVisible('.coin-failure'), false);
  assert.deepEqual(await texts(page, '#messages .message'), []);
  await done();
});
