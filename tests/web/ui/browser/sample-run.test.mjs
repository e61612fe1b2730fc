// The README's steps after scripts/run, through the browser: scripts/start-
// sample starts the sample strategy service and the program (a temporary
// HOME and working folder), the back-test form is filled as the README says,
// and the back-test ends FINISHED with four runs whose detail page draws
// trades and balance. Screenshots of the runs page and the detail page go to
// QUARRY_UI_SCREENSHOTS. The program listens on 8080 (the port's one ctest
// lock); nothing reaches an exchange: the coin list is stubbed in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser, REPO, SHOTS, StubApi, shoot } from './harness.mjs';
import { freePort, sleep, start, waitFor } from './processes.mjs';

const PROGRAM = process.env.QUARRY_PROGRAM;
const BUILD = process.env.QUARRY_BUILD_DIR;
const SITE = 'http://localhost:8080';

let root;
let home;
let run;
let samplePort;
let browser;

before(async () => {
  // ctest names the program and the build; a run without them fails.
  assert.ok(PROGRAM, 'QUARRY_PROGRAM names no program');
  assert.ok(BUILD, 'QUARRY_BUILD_DIR names no build folder');
  root = await mkdtemp(join(tmpdir(), 'quill-harbor-sample-ui-'));
  home = join(root, 'home');
  const work = join(root, 'work');
  await mkdir(work, { recursive: true });
  samplePort = await freePort();
  // Its own process group, as a terminal's foreground job: Ctrl-C reaches all.
  run = start(join(REPO, 'scripts', 'start-sample'), [BUILD, PROGRAM], {
    cwd: work, detached: true,
    env: { ...process.env, HOME: home, QUARRY_SAMPLE_PORT: String(samplePort) },
  });
  const ready = { limitMs: 60000, child: run };
  await waitFor('the form values', () => run.output().includes('Open http://localhost:8080'), ready);
  await waitFor('the program on port 8080', async () => (await fetch(`${SITE}/`)).ok, ready);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (run && run.exitCode === null && run.signalCode === null) {
    const ended = new Promise((done) => run.once('exit', done));
    process.kill(-run.pid, 'SIGINT');
    const timer = setTimeout(() => process.kill(-run.pid, 'SIGKILL'), 20000);
    await ended;
    clearTimeout(timer);
  }
  if (root) await rm(root, { recursive: true, force: true });
});

test('the README example through the form: four runs with trades', { timeout: 240000 }, async () => {
  const data = join(home, '.quillharbor', 'data', 'samples');
  // A common laptop screen: the pages must read whole on it.
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const api = new StubApi(SITE, { passThrough: true });
  api.on('GET', '/api/coininfo', () => []);
  await api.attach(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));

  // The README's steps, the service's port in place of 8888.
  await page.goto(`${SITE}/`);
  await page.waitForURL(/\/backtest\/create$/);
  await page.selectOption('select[name=exchange]', 'local');
  await page.fill('input[name=coin]', 'SAMPLEUSDT');
  await page.fill('[name=mainPath]', join(data, 'sample-5m.csv'));
  await page.fill('[name=otherPaths]', join(data, 'sample-1h.csv'));
  await page.fill('[name=botPath]', `localhost:${samplePort}`);
  await page.fill('[name=preFetchBar]', '40');
  await page.fill('[name=indicatorParam]', 'fast=5,10\nslow=20,40');
  await page.click('button[type=submit]');
  await page.waitForSelector('#messages.ok, #messages.error', { timeout: 30000 });
  const ident = await page.textContent('#messages .message');
  assert.match(ident, /^my first bot_local_SAMPLEUSDT_/, run.output().slice(-4000));

  await page.goto(`${SITE}/backtest/collection`);
  const row = page.locator('tr.main-row', { hasText: 'my first bot' }).first();
  for (let tries = 0; (await row.locator('td').nth(3).textContent()) !== 'FINISHED'; tries += 1) {
    assert.ok(tries < 240, `the back-test did not finish:\n${run.output().slice(-4000)}`);
    await sleep(500);
    await page.reload();
  }
  // Rows of one strategy differ by their creation time: it shows whole.
  const date = await row.locator('td').nth(2).evaluate((cell) => ({
    text: cell.textContent, cut: cell.scrollWidth > cell.clientWidth,
  }));
  assert.match(date.text, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
  assert.equal(date.cut, false, `"${date.text}" is cut`);
  await row.click();
  await page.locator('tr.detail-row:visible button', { hasText: 'Detail' }).click();
  await page.waitForSelector('tr.run-row');
  assert.equal(await page.textContent('#countLine'), '4 Backtest ran');
  assert.equal(await page.locator('tr.run-row').count(), 4);
  await shoot(page, 'sample-runs');

  await page.click('tr.run-row >> nth=0');
  await page.waitForURL(/\/backtest\/detail\?/);
  await page.waitForSelector('table.trades tbody tr');
  await page.waitForFunction(() => document.querySelectorAll('#candleChart canvas').length > 0);
  await page.waitForTimeout(300);
  assert.ok(await page.locator('table.trades tbody tr').count() > 20, 'months of crossovers trade often');
  // The top of the page: the whole of it holds thousands of trade rows.
  await mkdir(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, 'sample-detail.png') });
  await page.locator('#balanceChart').scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(SHOTS, 'sample-detail-balance.png') });
  await page.locator('.trade-block h2').evaluate((heading) => heading.scrollIntoView());
  await page.screenshot({ path: join(SHOTS, 'sample-detail-trades.png') });
  assert.deepEqual(errors, []);
  assert.deepEqual(api.outside, []);
  await context.close();
});
