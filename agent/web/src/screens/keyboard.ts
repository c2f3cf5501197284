import type { Connection } from '../connection';
import { h, type Screen } from '../ui';

const KEYS: Array<[string, string]> = [
  ['Esc', 'esc'], ['Tab', 'tab'], ['⌫', 'delete'], ['Del', 'forwarddelete'],
  ['Home', 'home'], ['↑', 'up'], ['End', 'end'], ['Enter', 'enter'],
  ['←', 'left'], ['↓', 'down'], ['→', 'right'], ['Space', 'space'],
  ['F5', 'f5'], ['Play', 'playpause'], ['Prev', 'prevtrack'], ['Next', 'nexttrack'],
];

// Text goes as typed characters; the key grid sends named keys.
export function keyboardScreen(connection: Connection): Screen {
  const input = h('textarea', { rows: 3, placeholder: 'Type here, then Send', 'aria-label': 'Text to type', autocapitalize: 'off', autocomplete: 'off', spellcheck: 'false' });
  const send = () => {
    if (!input.value) return;
    if (connection.send({ type: 'keyboard', text: input.value })) input.value = '';
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  });
  const grid = h('div', { class: 'key-grid' });
  for (const [label, key] of KEYS) {
    grid.append(h('button', { type: 'button', class: 'key', 'aria-label': key, onclick: () => connection.send({ type: 'keypress', key }) }, label));
  }
  const element = h(
    'section',
    { class: 'screen' },
    h('div', { class: 'card' }, input, h('div', { class: 'row' }, h('button', { type: 'button', class: 'primary', onclick: send }, 'Send text'))),
    grid,
  );
  return { id: 'keyboard', title: 'Keyboard', element };
}
