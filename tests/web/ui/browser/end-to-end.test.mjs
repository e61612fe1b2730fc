// The pages through the real program: a local back-test of a 2 x 2 grid
// against the fake strategy program, from the form to the result charts,
// and an online run read from a stored record. The program listens on 8080;
// ctest gives this test the port's one lock. Nothing here reaches an
// exchange: the coin list and online submissions are stubbed in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, writeFile, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, StubApi, shoot, serverIdentTwice } from './harness.mjs';
import { freePort, sleep, start, stop, waitFor } from './processes.mjs';
import { online, ORDER_JSON, XSS } from './fixtures.mjs';
import { pairTones } from '../../../../public/js/lib/trades.js';

// ctest names both programs of the build; a run without them fails.
const PROGRAM = process.env.QUARRY_PROGRAM;
const FAKE = process.env.QUARRY_FAKE_STRATEGY;
const SITE = 'http://localhost:8080';

let root;
let program;
let fake;
let fakeAddress;
let browser;


// Two days of 5-minute bars from 1 January of this year, a slow wave.
function candleCsv() {
  const start = Date.UTC(new Date().getFullYear(), 0, 1);
  const step = 5 * 60000;
  const lines = ['openTime,open,high,low,close,volume,endTime'];
  let price = 100;
  for (let i = 0; i < 576; i += 1) {
    const open = price;
    price = 100 + 10 * Math.sin(i / 20) + ((i * 7) % 5) * 0.1;
    const high = Math.max(open, price) + 0.5;
    const low = Math.min(open, price) - 0.5;
    lines.push([start + i * step, open.toFixed(2), high.toFixed(2), low.toFixed(2), price.toFixed(2), 10, start + (i + 1) * step].join(','));
  }
  return `${lines.join('\n')}\n`;
}

const ONLINE_IDENT = 'e2e bot-BTCUSDT-binance_future-1767225600000';

before(async () => {
  assert.ok(PROGRAM, 'QUARRY_PROGRAM names no program');
  assert.ok(FAKE, 'QUARRY_FAKE_STRATEGY names no program');
  root = await mkdtemp(join(tmpdir(), 'quill-harbor-ui-e2e-'));
  const home = join(root, 'home');
  const work = join(root, 'work');
  await mkdir(join(home, '.quillharbor', 'app', 'online'), { recursive: true });
  await mkdir(work, { recursive: true });
  await writeFile(join(root, 'main-5m.csv'), candleCsv());
  await writeFile(join(home, '.quillharbor', 'app', 'online', `${ONLINE_IDENT}.ol`),
    JSON.stringify(online(ONLINE_IDENT)));

  const port = await freePort();
  fakeAddress = `127.0.0.1:${port}`;
  fake = start(FAKE, ['--port', String(port)], { cwd: root });
  await waitFor('the fake strategy program', () => fake.output().includes('listening on'), { child: fake });

  program = start(PROGRAM, [], { cwd: work, env: { ...process.env, HOME: home } });
  await waitFor('the program on port 8080', async () => (await fetch('http://127.0.0.1:8080/')).ok, { child: program });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stop(program);
  await stop(fake);
  if (root) await rm(root, { recursive: true, force: true });
});

async function open() {
  const context = await browser.newContext({ viewport: { width: 1400, height: 900 }, acceptDownloads: true });
  const api = new StubApi(SITE, { passThrough: true });
  // The exchange is never reached: its coin list and online submissions are answered here.
  api.on('GET', '/api/coininfo', () => []);
  api.on('POST', '/api/online', () => ({ ident: 'stubbed', onlineId: null }));
  await api.attach(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  return { page, api, context, errors };
}

test('a local back-test of a 2 x 2 grid, from the form to its charts', { timeout: 240000 }, async () => {
  const { page, api, context, errors } = await open();
  await page.goto(`${SITE}/`);
  await page.waitForURL(/\/backtest\/create$/);
  await page.selectOption('select[name=exchange]', 'local');
  await page.fill('input[name=coin]', 'TESTUSDT');
  await page.fill('[name=mainPath]', join(root, 'main-5m.csv'));
  await page.fill('[name=botName]', 'e2e bot');
  await page.fill('[name=botPath]', fakeAddress);
  await page.fill('[name=preFetchBar]', '5');
  // The fake strategy reads "every" and "tp": four runs with different trades.
  await page.fill('[name=indicatorParam]', 'every=3,7\ntp=1,2');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.ok, #messages.error', { timeout: 30000 });
  const ident = await page.textContent('#messages .message');
  assert.match(ident, /^e2e bot_local_TESTUSDT_/, program.output());

  await page.goto(`${SITE}/backtest/collection`);
  const row = page.locator('tr.main-row', { hasText: 'e2e bot' }).first();
  for (let tries = 0; (await row.locator('td').nth(3).textContent()) !== 'FINISHED'; tries += 1) {
    assert.ok(tries < 120, `the back-test did not finish:\n${program.output().slice(-4000)}`);
    await sleep(500);
    await page.reload();
  }
  await shoot(page, 'backtest-collection');
  await row.click();
  await page.locator('tr.detail-row:visible button', { hasText: 'Detail' }).click();
  await page.waitForSelector('tr.run-row');
  assert.equal(await page.textContent('#countLine'), '4 Backtest ran');
  assert.equal(serverIdentTwice(api.requests.find((r) => r.path === '/api/backtestrun')), ident);
  // The server's order: profit first, then a click on a column head sorts by
  // that column, largest first, and a second click turns it round.
  const column = async (index) => (await page.locator(`tr.run-row td:nth-child(${index})`).allTextContents())
    .map(Number);
  const descending = (values) => values.every((v, i) => i === 0 || values[i - 1] >= v);
  const profits = await column(1);
  assert.ok(descending(profits), `profit largest first: ${profits}`);
  await page.click('table.runs th[data-key=pnl]');
  await page.waitForSelector('table.runs th[data-key=pnl][aria-sort=descending]');
  assert.equal(await page.locator('tr.run-row').count(), 4);
  const pnls = await column(3);
  assert.equal(new Set(pnls).size, 4, `the four runs trade differently: ${pnls}`);
  assert.ok(descending(pnls), `pnl largest first: ${pnls}`);
  assert.notDeepEqual(await column(1), profits, 'the rows come in a new order');
  await page.click('table.runs th[data-key=pnl]');
  await page.waitForSelector('table.runs th[data-key=pnl][aria-sort=ascending]');
  assert.deepEqual(await column(3), [...pnls].reverse(), 'a second click turns the order round');
  await shoot(page, 'backtest-run');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('text=Export CSV')]);
  assert.equal(download.suggestedFilename(), `backtest-runs-${ident}.csv`);

  await page.click('tr.run-row >> nth=0');
  await page.waitForURL(/\/backtest\/detail\?/);
  await page.waitForSelector('.stat-block');
  await page.waitForFunction(() => document.querySelectorAll('#candleChart canvas').length > 0);
  await page.waitForTimeout(300);
  const colours = (selector) => page.$eval(selector, (box) => {
    const seen = new Set();
    for (const canvas of box.querySelectorAll('canvas')) {
      if (!canvas.width || !canvas.height) continue;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < data.length; i += 4 * 37) seen.add(data.slice(i, i + 4).join());
    }
    return seen.size;
  });
  assert.ok(await colours('#candleChart') > 10, 'the candle chart is drawn');
  assert.ok(await colours('#balanceChart') > 3, 'the balance chart is drawn');
  assert.equal(await page.locator('.stat-block').count(), 4);
  const states = await page.locator('table.trades tbody tr td:nth-child(3)').allTextContents();
  const tones = await page.locator('table.trades tbody tr').evaluateAll((rows) => rows.map((r) => (r.className === 'tone-b' ? 1 : 0)));
  assert.deepEqual(tones, pairTones(states.map((status) => ({ status }))));
  await shoot(page, 'backtest-detail');
  assert.deepEqual(errors, []);
  assert.deepEqual(api.outside, []);
  await context.close();
});

test('an online run stored as a file, listed and shown with its payloads', { timeout: 60000 }, async () => {
  const { page, api, context, errors } = await open();
  await page.goto(`${SITE}/online/collection`);
  const row = page.locator('tr.main-row').first();
  await row.waitFor();
  assert.equal(await row.locator('td').nth(0).textContent(), `live ${XSS}`);
  assert.equal(await row.locator('td').nth(3).textContent(), 'FINISHED');
  await row.click();
  await page.locator('tr.detail-row:visible button', { hasText: 'Detail' }).click();
  await page.waitForSelector('table.trades tbody tr');
  await page.locator('.payload[data-key="0:order"]').click();
  assert.equal(await page.textContent('.payload[data-key="0:order"]'), JSON.stringify(JSON.parse(ORDER_JSON), null, 2));
  const asked = () => api.requests.filter((r) => r.path === '/api/getOnlineById').length;
  const first = asked();
  await waitFor('a repeated request', () => asked() >= first + 2, { limitMs: 10000 });
  await shoot(page, 'online-detail');
  assert.equal(await page.evaluate(() => window.__planted), undefined);
  assert.deepEqual(errors, []);
  assert.deepEqual(api.outside, []);
  await context.close();
});
