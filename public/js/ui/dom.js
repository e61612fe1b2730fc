// Building DOM nodes. Every text goes in through text nodes, never as
// markup: stored names, parameters, notes and payloads come from whoever
// submitted them.

// el('td', { class: 'x', onclick: fn, dataset: {...}, attrs: {...} }, child...)
// Children may be nodes, texts, numbers, arrays of them, null or false.
export function el(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(props ?? {})) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'class') node.className = value;
    else if (name === 'dataset') Object.assign(node.dataset, value);
    else if (name === 'attrs') for (const [a, v] of Object.entries(value)) node.setAttribute(a, v);
    else if (name === 'style') node.setAttribute('style', value);
    else if (name.startsWith('on') && typeof value === 'function') node.addEventListener(name.slice(2), value);
    else if (name in node) node[name] = value;
    else node.setAttribute(name, value);
  }
  append(node, children);
  return node;
}

export function append(node, children) {
  for (const child of children.flat(Infinity)) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
  return node;
}

// A label and its value, as the detail pages and statistics blocks show them.
export function labelled(label, value, valueClass = 'value') {
  return el('div', { class: 'field' },
    el('span', { class: 'label' }, `${label}:`), ' ',
    el('span', { class: valueClass }, value ?? ''));
}
