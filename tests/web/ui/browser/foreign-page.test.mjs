// A page of another origin (a second local port) in chromium posts to the
// program with no-cors fetches whose bodies are whole back-test submissions;
// the program refuses each and stores nothing. The program listens on 8080;
// ctest gives this test the port's one lock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { mkdtemp, mkdir, readdir, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { launchBrowser } from './harness.mjs';
import { sleep, start, stop, waitFor } from './processes.mjs';

const PROGRAM = process.env.QUARRY_PROGRAM;
const TRIES = 10;

let root;
let program;
let browser;
let attacker;


// A submission the program would store if it ever read it as a request. It
// is padded past what chromium sends in one write with its headers (about
// 1.4 kB), so that the body follows them in a write of its own.
function smuggled() {
  const request = {
    botName: 'smuggled', botPath: '127.0.0.1:9', exchange: 'csv', coin: 'MYCOIN',
    starDateStr: '2023-01-01', endDateStr: '2023-01-02', mainInterval: join(root, 'none.csv'),
    preFetchBar: '1', indicatorParam: { len: '3' }, padding: 'x'.repeat(1500),
  };
  const form = `backTestRequest=${encodeURIComponent(JSON.stringify(request))}`;
  return 'POST /api/backtest HTTP/1.1\r\nHost: localhost:8080\r\n'
    + `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${Buffer.byteLength(form)}\r\n\r\n${form}`;
}

// The stored back-test records.
async function storedBackTests() {
  const folder = join(root, 'home', '.quillharbor', 'app', 'backtest');
  return existsSync(folder) ? (await readdir(folder)).filter((name) => name.endsWith('.bt')) : [];
}

before(async () => {
  assert.ok(PROGRAM, 'QUARRY_PROGRAM names the program quillharbor to test');
  root = await mkdtemp(join(tmpdir(), 'quill-harbor-foreign-page-'));
  await mkdir(join(root, 'home'), { recursive: true });
  await mkdir(join(root, 'work'), { recursive: true });
  program = start(PROGRAM, [], { cwd: join(root, 'work'), env: { ...process.env, HOME: join(root, 'home') } });
  await waitFor('the program on port 8080', async () => (await fetch('http://127.0.0.1:8080/')).ok, { child: program });
  attacker = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end('<!doctype html><title>another site</title>');
  });
  await new Promise((done) => attacker.listen(0, '127.0.0.1', done));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await new Promise((done) => (attacker ? attacker.close(done) : done()));
  await stop(program);
  if (root) await rm(root, { recursive: true, force: true });
});

test('no-cors posts of another origin with a smuggled submission store nothing', { timeout: 120000 }, async () => {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${attacker.address().port}/`);
  const body = smuggled();
  const outcomes = await page.evaluate(async ({ body, tries }) => {
    const seen = [];
    for (let i = 0; i < tries; i += 1) {
      for (const url of ['http://localhost:8080/api/backtest', 'http://127.0.0.1:8080/api/online']) {
        try {
          const answer = await fetch(url, { mode: 'no-cors', method: 'POST', body, signal: AbortSignal.timeout(3000) });
          seen.push(answer.type);
        } catch (error) {
          seen.push(String(error));
        }
      }
    }
    return seen;
  }, { body, tries: TRIES });
  assert.equal(outcomes.length, 2 * TRIES);
  await sleep(1000);
  assert.deepEqual(await storedBackTests(), [], program.output().slice(-4000));
  assert.ok(!program.output().includes('"smuggled"'), program.output().slice(-4000));
  await page.close();

  // The same bytes as a request of their own are stored: what was refused was live.
  await new Promise((done, fail) => {
    const socket = net.connect(8080, '127.0.0.1', () => socket.write(body));
    socket.on('data', (chunk) => { if (String(chunk).includes('"ident"')) { socket.destroy(); done(); } });
    socket.on('error', fail);
  });
  assert.equal((await storedBackTests()).length, 1, String(await storedBackTests()));
});
