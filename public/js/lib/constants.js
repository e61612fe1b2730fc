// Fixed facts the pages share: where the API lives and the interval choices.

// The program serves its API on the local computer, port 8080, whatever
// address the page itself was opened from.
export const API_BASE = 'http://localhost:8080';

// The interval buttons of both forms, in the order they are shown.
export const INTERVALS = Object.freeze([
  '1m', '3m', '5m', '15m', '30m', '1h', '2h', '4h', '6h', '8h', '1d', '3d', '1w',
]);

export const EXCHANGES = Object.freeze({ BINANCE_FUTURE: 'binance_future', LOCAL: 'local' });
export const ORDER_TYPES = Object.freeze(['MARKET', 'LIMIT_ORDER']);

// Back-test and online lists show the newest 100; the runs table 30 a page.
export const LIST_PAGE_SIZE = 100;
export const RUNS_PAGE_SIZE = 30;
