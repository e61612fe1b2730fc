// The site root sends the browser on to the back-test form; any other path
// that the server answers with this page is one the UI does not know.
import { el } from '../ui/dom.js';

if (location.pathname === '/') {
  location.replace('/backtest/create');
} else {
  document.title = '404: This page could not be found.';
  document.body.classList.add('not-found-page');
  document.body.append(el('div', { class: 'not-found' },
    el('h1', {}, '404'),
    el('div', { class: 'not-found-text' }, el('h2', {}, 'This page could not be found.'))));
}
