// The message area under a form: message texts alone, one a line.
import { el, clear } from './dom.js';

export function messageArea() {
  const root = el('div', { class: 'messages', id: 'messages', attrs: { 'aria-live': 'polite' } });
  return {
    root,
    show(lines, kind = 'error') {
      clear(root);
      root.className = `messages ${kind}`;
      for (const line of lines) root.append(el('div', { class: 'message' }, line));
    },
  };
}
