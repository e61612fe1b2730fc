// Calls to the program's JSON API. A failed call throws an ApiError whose
// message is the answer's text: the server's refusals say what was wrong.
import { API_BASE } from '../lib/constants.js';

export class ApiError extends Error {
  constructor(message, status) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
  }
}

// Query values go as texts, each percent-encoded once here.
export function apiUrl(path, params = {}) {
  const query = Object.entries(params)
    .map(([name, value]) => `${encodeURIComponent(name)}=${encodeURIComponent(String(value))}`)
    .join('&');
  return `${API_BASE}${path}${query ? `?${query}` : ''}`;
}

// The runs list and the result decode `ident` once more on the server, so
// those two calls send it encoded twice.
export function twiceEncoded(ident) {
  return encodeURIComponent(ident);
}

async function send(url, init) {
  let response;
  try {
    response = await fetch(url, init);
  } catch (error) {
    throw new ApiError(`Cannot reach the server at ${API_BASE}: ${error.message}`, 0);
  }
  const text = await response.text();
  if (!response.ok) {
    throw new ApiError(text.trim() !== '' ? text : `HTTP ${response.status} ${response.statusText}`.trim(),
      response.status);
  }
  return text;
}

function parse(text, url) {
  try {
    return JSON.parse(text);
  } catch {
    throw new ApiError(`The answer of ${url} is not JSON: ${text.slice(0, 200)}`, 200);
  }
}

export async function getJson(path, params) {
  const url = apiUrl(path, params);
  return parse(await send(url, { method: 'GET' }), url);
}

export async function getText(path, params) {
  return send(apiUrl(path, params), { method: 'GET' });
}

export async function postJson(path, body) {
  const url = apiUrl(path);
  return parse(await send(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  }), url);
}

// A multipart form of named text fields.
export async function postForm(path, fields) {
  const form = new FormData();
  for (const [name, value] of Object.entries(fields)) form.append(name, value);
  const url = apiUrl(path);
  return parse(await send(url, { method: 'POST', body: form }), url);
}
