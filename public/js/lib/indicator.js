// Strategy parameters as the forms take them: one parameter a line,
// written name "=" values. Pure functions, no DOM.

// Each line gives one entry: the name is the text before the first "=",
// the value the text after it up to any second "=". A line without "="
// (an empty line among them) gives no entry. The back-test form keeps a
// blank-only line out too, since it cannot name a parameter.
export function parseIndicatorText(text) {
  const params = {};
  for (const rawLine of String(text ?? '').split(/\r?\n/)) {
    const line = rawLine.trim();
    const at = line.indexOf('=');
    if (at < 0) continue;
    const name = line.slice(0, at).trim();
    if (name === '') continue;
    const rest = line.slice(at + 1);
    const second = rest.indexOf('=');
    params[name] = (second < 0 ? rest : rest.slice(0, second)).trim();
  }
  return params;
}

// "name=value" pairs joined by a separator, in the map's order.
export function configText(params, separator = ';') {
  if (!params || typeof params !== 'object') return '';
  return Object.entries(params).map(([name, value]) => `${name}=${value ?? ''}`).join(separator);
}
