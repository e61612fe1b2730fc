// The frame every page shares: the collapsible sidebar, the page's heading,
// the footer and the grey layer shown while the page waits.
import { el } from './dom.js';

const ENTRIES = [
  ['Create Backtest', '/backtest/create'],
  ['Backtest history', '/backtest/collection'],
  ['Trade Setup', '/online/create'],
  ['Trade History', '/online/collection'],
  ['Settings', null],
];

function sidebar() {
  const current = location.pathname.replace(/\.html$/, '');
  const nav = el('nav', { class: 'sidebar', attrs: { 'aria-label': 'Main' } },
    el('button', {
      class: 'sidebar-toggle', type: 'button', title: 'Collapse or expand the sidebar',
      attrs: { 'aria-label': 'Toggle sidebar' },
      onclick: () => {
        document.body.classList.toggle('sidebar-collapsed');
        localStorageSafe('sidebar', document.body.classList.contains('sidebar-collapsed') ? '1' : '0');
      },
    }, '\u2630'),
    el('img', { class: 'logo', src: '/img/logo.svg', width: 256, height: 256, alt: 'Quill harbor' }),
    el('ul', {}, ENTRIES.map(([label, href]) => el('li', {},
      href
        ? el('a', { href, class: current === href ? 'active' : null }, label)
        : el('span', { class: 'inert', attrs: { 'aria-disabled': 'true' } }, label)))));
  return nav;
}

function localStorageSafe(key, value) {
  try {
    if (value === undefined) return window.localStorage.getItem(key);
    window.localStorage.setItem(key, value);
  } catch {
    // storage may be off; the sidebar then starts open
  }
  return null;
}

function footer() {
  return el('footer', { class: 'footer' },
    el('a', { href: 'https://www.tradingview.com/', rel: 'noopener', target: '_blank' },
      'Charts: TradingView Lightweight Charts\u2122, Copyright (c) 2026 TradingView, Inc.'),
    el('a', { href: '/vendor/lightweight-charts.LICENSE.txt', target: '_blank' }, 'Chart library licence (Apache 2.0)'),
    el('a', { href: 'https://grpc.io/', rel: 'noopener', target: '_blank' }, 'gRPC'),
    el('a', { href: 'https://www.binance.com/en/futures', rel: 'noopener', target: '_blank' },
      'Binance Futures'));
}

// Builds the frame around the page and answers the element the page fills.
export function mountFrame(heading) {
  if (localStorageSafe('sidebar') === '1') document.body.classList.add('sidebar-collapsed');
  const content = el('div', { class: 'page-content' });
  const main = el('main', { class: 'page' },
    heading ? el('h1', {}, heading) : null, content);
  document.body.append(
    el('div', { class: 'shell' }, sidebar(), el('div', { class: 'column' }, main, footer())),
    el('div', { class: 'overlay', id: 'overlay', hidden: true }));
  return content;
}

let waiting = 0;

// The grey layer covers the page while at least one wait is open.
export async function whileWaiting(promise) {
  const overlay = document.getElementById('overlay');
  waiting += 1;
  if (overlay) overlay.hidden = false;
  try {
    return await promise;
  } finally {
    waiting -= 1;
    if (overlay && waiting === 0) overlay.hidden = true;
  }
}
