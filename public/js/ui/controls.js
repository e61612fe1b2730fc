// Form controls shared by the two forms. Each holds its own value and
// calls onChange with it; the pages read `value` when they submit.
import { el, clear } from './dom.js';
import { INTERVALS } from '../lib/constants.js';
import { localDay } from '../lib/format.js';

const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

function closeOnOutsideClick(root, close) {
  document.addEventListener('mousedown', (event) => {
    if (!root.contains(event.target)) close();
  });
}

// A button that opens a calendar with month and year lists (2010 to this
// year); a chosen day is written yyyy-MM-dd, an empty one shows the placeholder.
export function datePicker({ value, placeholder, name }) {
  const state = { value };
  const thisYear = new Date().getFullYear();
  const button = el('button', { type: 'button', class: 'picker-button', name });
  const month = el('select', { class: 'month', attrs: { 'aria-label': 'Month' } },
    MONTHS.map((m, i) => el('option', { value: String(i) }, m)));
  const year = el('select', { class: 'year', attrs: { 'aria-label': 'Year' } });
  for (let y = 2010; y <= thisYear; y += 1) year.append(el('option', { value: String(y) }, String(y)));
  const days = el('div', { class: 'days' });
  const popover = el('div', { class: 'popover calendar', hidden: true },
    el('div', { class: 'calendar-head' }, month, year), days,
    el('button', { type: 'button', class: 'link', onclick: () => choose('') }, 'Clear'));
  const root = el('div', { class: 'picker' }, button, popover);

  function show() {
    button.textContent = state.value || placeholder;
    button.classList.toggle('empty', !state.value);
  }
  function drawDays() {
    clear(days);
    const y = Number(year.value);
    const m = Number(month.value);
    ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su'].forEach((d) => days.append(el('span', { class: 'dow' }, d)));
    const offset = (new Date(y, m, 1).getDay() + 6) % 7;
    for (let i = 0; i < offset; i += 1) days.append(el('span'));
    const count = new Date(y, m + 1, 0).getDate();
    for (let d = 1; d <= count; d += 1) {
      const text = localDay(new Date(y, m, d));
      days.append(el('button', {
        type: 'button', class: text === state.value ? 'day selected' : 'day',
        onclick: () => choose(text),
      }, String(d)));
    }
  }
  function choose(text) {
    state.value = text;
    popover.hidden = true;
    show();
  }
  button.addEventListener('click', () => {
    const shown = /^\d{4}-\d{2}-\d{2}$/.test(state.value) ? new Date(`${state.value}T00:00:00`) : new Date();
    year.value = String(Math.min(Math.max(shown.getFullYear(), 2010), thisYear));
    month.value = String(shown.getMonth());
    drawDays();
    popover.hidden = !popover.hidden;
  });
  month.addEventListener('change', drawDays);
  year.addEventListener('change', drawDays);
  closeOnOutsideClick(root, () => { popover.hidden = true; });
  show();
  return {
    root,
    get value() { return state.value; },
    set value(text) { state.value = text; show(); },
  };
}

// A searchable list of coins: "Select Coin..." until one is chosen.
export function coinPicker({ value, onChange = () => {} }) {
  const state = { value, coins: [] };
  const button = el('button', { type: 'button', class: 'picker-button coin-button' });
  const search = el('input', { type: 'text', placeholder: 'Search Coins...', class: 'coin-search' });
  const list = el('ul', { class: 'coin-list', attrs: { role: 'listbox' } });
  const popover = el('div', { class: 'popover', hidden: true }, search, list);
  const root = el('div', { class: 'picker' }, button, popover);

  function show() {
    button.textContent = state.value || 'Select Coin...';
  }
  function drawList() {
    clear(list);
    const needle = search.value.trim().toUpperCase();
    const found = state.coins.filter((c) => c.toUpperCase().includes(needle));
    if (found.length === 0) list.append(el('li', { class: 'none' }, 'No Coin found.'));
    for (const coin of found) {
      list.append(el('li', {
        class: coin === state.value ? 'selected' : null, attrs: { role: 'option' },
        onclick: () => { state.value = coin; popover.hidden = true; show(); onChange(coin); },
      }, coin));
    }
  }
  button.addEventListener('click', () => {
    popover.hidden = !popover.hidden;
    if (!popover.hidden) { search.value = ''; drawList(); search.focus(); }
  });
  search.addEventListener('input', drawList);
  closeOnOutsideClick(root, () => { popover.hidden = true; });
  show();
  return {
    root,
    get value() { return state.value; },
    set value(text) { state.value = text; show(); },
    setCoins(coins) { state.coins = coins; if (!popover.hidden) drawList(); },
  };
}

// The 13 interval buttons: one choice (clicking it again clears it) or a set
// of toggles, kept in the buttons' order.
export function intervalButtons({ multiple, value, name }) {
  let chosen = new Set(multiple ? value : (value ? [value] : []));
  const buttons = INTERVALS.map((interval) => el('button', {
    type: 'button', class: 'chip', dataset: { interval },
    onclick: () => {
      if (chosen.has(interval)) chosen.delete(interval);
      else if (multiple) chosen.add(interval);
      else chosen = new Set([interval]);
      show();
    },
  }, interval));
  const root = el('div', { class: 'chips', dataset: { name } }, buttons);
  function show() {
    for (const b of buttons) {
      const on = chosen.has(b.dataset.interval);
      b.classList.toggle('on', on);
      b.setAttribute('aria-pressed', String(on));
    }
  }
  show();
  return {
    root,
    get value() {
      const ordered = INTERVALS.filter((i) => chosen.has(i));
      return multiple ? ordered : (ordered[0] ?? '');
    },
    set value(v) { chosen = new Set(multiple ? v : (v ? [v] : [])); show(); },
  };
}

// Quick-choice buttons beside a number box; the box holds the value.
export function choiceBox({ choices, suffix = '', placeholder, value, name }) {
  const input = el('input', { type: 'number', placeholder, value, name, step: 'any' });
  const buttons = choices.map((c) => el('button', {
    type: 'button', class: 'chip', dataset: { value: c },
    onclick: () => { input.value = c; show(); },
  }, `${c}${suffix}`));
  function show() {
    for (const b of buttons) b.classList.toggle('on', b.dataset.value === input.value);
  }
  input.addEventListener('input', show);
  show();
  return {
    root: el('div', { class: 'choice-box' }, el('div', { class: 'chips' }, buttons), input),
    input,
    get value() { return input.value; },
  };
}

// A block of a form with its title.
export function block(title, ...rows) {
  return el('section', { class: 'block' }, el('h2', {}, title), rows);
}

export function row(label, ...controls) {
  return el('div', { class: 'row' }, el('label', { class: 'row-label' }, label), el('div', { class: 'row-controls' }, controls));
}
