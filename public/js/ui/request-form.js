// What the back-test and online forms share: the fee and order-type
// controls (the coin list is ui/coins.js), and a submit that checks the
// values before sending them and shows the new ident or the failure.
import { el } from './dom.js';
import { whileWaiting } from './frame.js';
import { row } from './controls.js';

export function feeInputs() {
  const makerFee = el('input', { type: 'text', name: 'makerFee', placeholder: '0.0002', value: '0.0002' });
  const takerFee = el('input', { type: 'text', name: 'takerFee', placeholder: 'taker fee', value: '0.0004' });
  const feeRow = row('Transaction Fee',
    el('div', { class: 'inline' },
      el('label', { class: 'small' }, 'Maker', makerFee),
      el('label', { class: 'small' }, 'Taker', takerFee)));
  return { makerFee, takerFee, row: feeRow };
}

export function orderTypeSelect() {
  return el('select', { name: 'botOrderType' },
    el('option', { value: 'MARKET' }, 'Market'), el('option', { value: 'LIMIT_ORDER' }, 'Limit Order'));
}

// The form's submit: `check(values)` lists what is wrong, `send(values)`
// posts and answers with the new record's ident.
export function submitHandler({ values, check, send, messages }) {
  return async (event) => {
    event.preventDefault();
    const v = values();
    const failures = check(v);
    if (failures.length > 0) {
      messages.show(failures);
      return;
    }
    try {
      const answer = await whileWaiting(send(v));
      messages.show([String(answer?.ident ?? '')], 'ok');
    } catch (error) {
      messages.show([error.message]);
    }
  };
}
