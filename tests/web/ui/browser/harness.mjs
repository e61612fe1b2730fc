// What the browser tests share: a small static server for public/ that
// answers like the program's own (files, then the pages' fall-back table),
// chromium driven by playwright-core, a stub of the JSON API and screenshots.
import http from 'node:http';
import { readFile, stat, mkdir } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import { join, resolve, extname, delimiter } from 'node:path';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import { chromium } from 'playwright-core';

export const REPO = fileURLToPath(new URL('../../../../', import.meta.url));
export const PUBLIC = join(REPO, 'public');
export const API = 'http://localhost:8080';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.ico': 'image/x-icon', '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

// The program's single-page fall-back pages, in its order.
const FALLBACK = [
  ['/backtest/collection', 'backtest/collection.html'], ['/backtest/create', 'backtest/create.html'],
  ['/backtest/run', 'backtest/run.html'], ['/backtest/detail', 'backtest/detail.html'],
  ['/online/create', 'online/create.html'], ['/online/collection', 'online/collection.html'],
  ['/online/detail', 'online/detail.html'], ['/', 'index.html'],
];

async function fileAt(relative) {
  const path = resolve(PUBLIC, `.${relative}`);
  if (!path.startsWith(`${PUBLIC}/`)) return null;
  try {
    return (await stat(path)).isFile() ? path : null;
  } catch {
    return null;
  }
}

export async function startStaticServer() {
  const server = http.createServer(async (request, response) => {
    const { pathname } = new URL(request.url, 'http://x');
    let path = pathname === '/' ? null : await fileAt(decodeURIComponent(pathname));
    if (!path) {
      const [, page] = FALLBACK.find(([prefix]) => pathname.startsWith(prefix));
      path = join(PUBLIC, page);
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream' });
    response.end(await readFile(path));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) };
}

// Debian's chromium from PATH; never a browser download.
export function chromiumPath() {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      if (dir && existsSync(candidate)) return candidate;
    }
  }
  return null;
}

export async function launchBrowser() {
  const executablePath = chromiumPath();
  if (!executablePath) throw new Error('chromium is not on PATH: scripts/setup installs it');
  // Containers often have a small /dev/shm; root cannot use chromium's sandbox.
  const args = ['--disable-dev-shm-usage'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}

export const SHOTS = process.env.QUARRY_UI_SCREENSHOTS ?? join(tmpdir(), 'quill-harbor-ui-screenshots');

// The whole page, and its first screen apart when the page is long.
export async function shoot(page, name) {
  await mkdir(SHOTS, { recursive: true });
  await page.screenshot({ path: join(SHOTS, `${name}.png`), fullPage: true });
  const tall = await page.evaluate(() => document.documentElement.scrollHeight > 2 * window.innerHeight);
  if (tall) await page.screenshot({ path: join(SHOTS, `${name}-top.png`) });
}

const CORS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': '*',
};

// An answer with its own status and content type; any other value a
// handler returns goes out as JSON with status 200.
class Reply {
  constructor(status, body, contentType) {
    Object.assign(this, { status, body, contentType });
  }
}

export function reply(status, body, contentType = 'text/plain') {
  return new Reply(status, body, contentType);
}

// A stub of the JSON API on a browser context. Handlers get the recorded
// request ({ method, path, query, rawQuery, body, headers }). With
// passThrough, calls without a handler go on to the real program. Every request is recorded; requests leaving for
// any host but the page's own server and the API are refused and recorded.
export class StubApi {
  constructor(pageOrigin, { passThrough = false } = {}) {
    this.pageOrigin = pageOrigin;
    this.passThrough = passThrough;
    this.handlers = new Map();
    this.requests = [];
    this.outside = [];
  }

  on(method, path, handler) {
    this.handlers.set(`${method} ${path}`, handler);
    return this;
  }

  calls(method, path) {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  async attach(context) {
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(this.pageOrigin) || url.startsWith('data:') || url.startsWith('blob:')) {
        return route.continue();
      }
      this.outside.push(url);
      return route.abort();
    });
    await context.route(`${API}/api/**`, async (route) => {
      const request = route.request();
      const url = new URL(request.url());
      if (request.method() === 'OPTIONS') {
        return route.fulfill({ status: 204, headers: CORS });
      }
      const entry = {
        method: request.method(), path: url.pathname, query: url.searchParams,
        rawQuery: url.search.slice(1), body: request.postData(), headers: request.headers(),
      };
      this.requests.push(entry);
      const handler = this.handlers.get(`${entry.method} ${entry.path}`);
      if (!handler && this.passThrough) return route.continue();
      if (!handler) return route.fulfill({ status: 404, headers: CORS, body: `no stub for ${entry.path}` });
      const value = await handler(entry);
      const answer = value instanceof Reply ? value : reply(200, JSON.stringify(value ?? null), 'application/json');
      return route.fulfill({
        status: answer.status, headers: { ...CORS, 'Content-Type': answer.contentType }, body: String(answer.body),
      });
    });
  }
}

// The raw value of one query parameter as it left the browser.
export function rawParam(entry, name) {
  for (const pair of entry.rawQuery.split('&')) {
    const at = pair.indexOf('=');
    if (pair.slice(0, at) === name) return pair.slice(at + 1);
  }
  return null;
}

// How the program reads the runs list's and the result's ident: the query
// decoding, then a second form decoding ("+" a blank, "%XX" a byte).
export function serverIdentTwice(entry) {
  const once = decodeURIComponent(rawParam(entry, 'ident').replace(/\+/g, ' '));
  return decodeURIComponent(once.replace(/\+/g, ' '));
}

export function serverIdentOnce(entry) {
  return decodeURIComponent(rawParam(entry, 'ident').replace(/\+/g, ' '));
}
