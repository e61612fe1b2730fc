// The runs of one back-test: column switches, sorting and paging done by
// the server, CSV export, and a click on a run opening its detail.
import { el, clear } from '../ui/dom.js';
import { mountFrame, whileWaiting } from '../ui/frame.js';
import { getJson, getText, twiceEncoded } from '../ui/api.js';
import {
  RUN_COLUMNS, SWITCH_ORDER, SWITCHES_ON, INITIAL_SORT, switchLabel, sortText, nextSort,
  hasNext, hasPrevious, pageCount, configLines,
} from '../lib/runs.js';
import { RUNS_PAGE_SIZE } from '../lib/constants.js';

const content = mountFrame('BackTest overrall');
const ident = new URLSearchParams(location.search).get('ident') ?? '';

const state = {
  sort: { ...INITIAL_SORT },
  page: 1,
  total: 0,
  runs: [],
  shown: new Set(SWITCHES_ON),
};

const countLine = el('div', { class: 'count-line', id: 'countLine' });
const pageLine = el('span', { class: 'page-line', id: 'pageLine' });
const failure = el('div', { class: 'messages error', hidden: true });
const table = el('table', { class: 'runs' });

const switches = el('div', { class: 'switches' }, SWITCH_ORDER.map((key) => {
  const box = el('input', {
    type: 'checkbox', checked: state.shown.has(key), dataset: { key },
    onchange: () => { if (box.checked) state.shown.add(key); else state.shown.delete(key); draw(); },
  });
  return el('label', { class: 'switch' }, box, el('span', {}, switchLabel(key)));
}));

function draw() {
  countLine.textContent = `${state.total} Backtest ran`;
  pageLine.textContent = `Page ${state.page} of ${pageCount(state.total)}`;
  const columns = RUN_COLUMNS.filter((c) => state.shown.has(c.switchKey));
  clear(table);
  table.append(
    el('thead', {}, el('tr', {},
      columns.map((c) => {
        const active = state.sort.key === c.key;
        return el('th', {
          class: active ? 'sortable sorted' : 'sortable', dataset: { key: c.key },
          attrs: { 'aria-sort': active ? (state.sort.descending ? 'descending' : 'ascending') : 'none' },
          onclick: () => { state.sort = nextSort(state.sort, c.key); state.page = 1; load(); },
        }, c.heading, active ? (state.sort.descending ? ' \u25BC' : ' \u25B2') : '');
      }),
      el('th', {}, 'Config'))),
    el('tbody', {}, state.runs.map((run) => el('tr', {
      class: 'run-row',
      onclick: () => {
        const query = new URLSearchParams({
          ident: run.ident ?? ident, position: String(run.position ?? 0), len: String(run.len ?? 0),
        });
        location.assign(`/backtest/detail?${query.toString().replace(/\+/g, '%20')}`);
      },
    },
    columns.map((c) => el('td', { class: 'number' }, c.form(run[c.key]))),
    el('td', { class: 'config' }, configLines(run.config).map((line) => el('div', {}, line)))))));
}

async function load() {
  failure.hidden = true;
  try {
    const answer = await whileWaiting(getJson('/api/backtestrun', {
      sortBy: sortText(state.sort.key, state.sort.descending),
      ident: twiceEncoded(ident),
      page: String(state.page),
      pageSize: String(RUNS_PAGE_SIZE),
    }));
    state.runs = Array.isArray(answer?.backTestRuns) ? answer.backTestRuns : [];
    state.total = Number(answer?.totalBackTestRun) || 0;
  } catch (error) {
    state.runs = [];
    failure.textContent = error.message;
    failure.hidden = false;
  }
  draw();
}

async function exportCsv() {
  let text;
  try {
    text = await whileWaiting(getText('/api/backtestrun/export', { ident }));
  } catch (error) {
    failure.textContent = error.message;
    failure.hidden = false;
    return;
  }
  const url = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
  const link = el('a', { href: url, download: `backtest-runs-${ident}.csv`, hidden: true });
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

content.append(
  countLine,
  switches,
  el('div', { class: 'actions' },
    el('button', { type: 'button', onclick: exportCsv }, 'Export CSV'),
    el('button', {
      type: 'button',
      onclick: () => { if (hasPrevious(state.page)) { state.page -= 1; load(); } },
    }, 'Previous'),
    el('button', {
      type: 'button',
      onclick: () => { if (hasNext(state.page, state.total)) { state.page += 1; load(); } },
    }, 'Next'),
    pageLine),
  failure,
  el('div', { class: 'runs-wrap' }, table));

load();
