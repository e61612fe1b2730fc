// Loading the coin list of a form's exchange. A failure is shown beside the
// coin control, not in the form's message area, and goes once a later load
// for the exchange now chosen succeeds; an answer for an exchange no longer
// chosen is dropped, whether it lists coins or says why it could not.
import { el } from './dom.js';
import { getJson } from './api.js';

export function coinLoader({ exchange, coinList }) {
  const failure = el('div', { class: 'messages error coin-failure', hidden: true });
  async function load() {
    const asked = exchange.value;
    try {
      const coins = await getJson('/api/coininfo', { exchange: asked });
      if (asked !== exchange.value) return;
      coinList.setCoins((coins ?? []).map((c) => c.coin).filter(Boolean));
      failure.hidden = true;
      failure.textContent = '';
    } catch (error) {
      if (asked !== exchange.value) return;
      coinList.setCoins([]);
      failure.textContent = `Coin list: ${error.message}`;
      failure.hidden = false;
    }
  }
  return { failure, load };
}
