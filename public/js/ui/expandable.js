// A list table whose rows open and close a detail row under them; several
// may be open at once.
import { el } from './dom.js';

// columns: [{ heading, width }]; rows: [{ cells: [text...], detail: () => Node }]
export function expandableTable(columns, rows) {
  const body = el('tbody');
  for (const item of rows) {
    const detailRow = el('tr', { class: 'detail-row', hidden: true },
      el('td', { colSpan: columns.length }, item.detail()));
    const mainRow = el('tr', {
      class: 'main-row',
      onclick: () => {
        detailRow.hidden = !detailRow.hidden;
        mainRow.classList.toggle('open', !detailRow.hidden);
      },
    }, item.cells.map((text) => el('td', { title: text }, text)));
    body.append(mainRow, detailRow);
  }
  return el('table', { class: 'list' },
    el('colgroup', {}, columns.map((c) => el('col', { style: c.width ? `width:${c.width}` : null }))),
    el('thead', {}, el('tr', {}, columns.map((c) => el('th', {}, c.heading)))),
    body);
}
