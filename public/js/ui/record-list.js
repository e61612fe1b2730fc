// The list pages of back-tests and online runs: the newest records in an
// expandable table with the same five columns, each row opening its details.
import { el } from './dom.js';
import { getJson } from './api.js';
import { expandableTable } from './expandable.js';
import { LIST_PAGE_SIZE } from '../lib/constants.js';

// Roughly a quarter, 30, 15, 10 and 20 per cent, with room for a whole
// "yyyy-MM-dd HH:mm" on a 1280-pixel screen beside the open sidebar.
const COLUMNS = [
  { heading: 'Bot name', width: '24%' },
  { heading: 'Bot config', width: '28%' },
  { heading: 'Date Created', width: '18%' },
  { heading: 'Status', width: '10%' },
  { heading: 'Note', width: '20%' },
];

// The details' button to the record's own page; a click on it does not
// fold the row.
export function detailButton(url) {
  return el('button', {
    type: 'button', class: 'primary',
    onclick: (event) => { event.stopPropagation(); location.assign(url); },
  }, 'Detail');
}

// Reads the first page of `url` into a table in `content`: `cells(record)`
// gives a row's five cells, `detail(record)` its details. A failed read shows
// its message above an empty table.
export async function loadRecordList(content, { url, cells, detail, tableClass = 'table-wrap' }) {
  let records = [];
  try {
    records = await getJson(url, { page: '1', pageSize: String(LIST_PAGE_SIZE) });
  } catch (error) {
    content.append(el('div', { class: 'messages error' }, error.message));
  }
  const rows = (Array.isArray(records) ? records : []).slice(0, LIST_PAGE_SIZE).map((record) => ({
    cells: cells(record),
    detail: () => detail(record),
  }));
  content.append(el('div', { class: tableClass }, expandableTable(COLUMNS, rows)));
}
