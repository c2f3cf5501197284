import type { Connection } from '../connection';
import { confirmAction, h, notify, type Screen } from '../ui';

const LABELS: Record<string, string> = {
  hostname: 'Name', os_name: 'System', os_version: 'Version', model: 'Model', ip: 'Address',
  cpu: 'Processor', memory_total: 'Memory', memory_available: 'Memory free', battery_percent: 'Battery',
};

// Facts about the PC, lock and power, the clipboard, a notification and Wi-Fi.
export function systemScreen(connection: Connection): Screen {
  const facts = h('dl', { class: 'facts' });
  const clipboard = h('textarea', { rows: 3, 'aria-label': 'Clipboard text', placeholder: 'Clipboard text' });
  const noteTitle = h('input', { type: 'text', placeholder: 'Title', 'aria-label': 'Notification title' });
  const noteText = h('input', { type: 'text', placeholder: 'Message', 'aria-label': 'Notification message' });
  const wifi = h('input', { type: 'checkbox', role: 'switch', 'aria-label': 'Wi-Fi' });
  // A PC without a Wi-Fi tool is a fact about the PC, not something the person did wrong.
  const wifiMissing = h('p', { class: 'state-note', 'data-testid': 'wifi-state', hidden: true }, 'Not available on this PC');

  connection.on('sysinfo', (reply) => {
    const data = (reply.data ?? {}) as Record<string, unknown>;
    facts.replaceChildren();
    for (const [key, value] of Object.entries(data)) {
      let shown = String(value);
      if (key === 'battery_percent') shown = typeof value === 'number' ? `${value}%` : 'No battery';
      facts.append(h('dt', {}, LABELS[key] ?? key), h('dd', {}, shown));
    }
  });
  connection.on('clipboard_content', (reply) => {
    clipboard.value = String(reply.data);
    notify('Clipboard read');
  });
  connection.on('wifi_status', (reply) => {
    wifi.checked = reply.enabled === true;
  });
  wifi.addEventListener('change', () => connection.send({ type: 'wifi_toggle', enabled: wifi.checked }));

  const power = (action: string, label: string) => async () => {
    if (await confirmAction(`${label} the PC now?`, label)) connection.send({ type: 'shutdown', action });
  };
  const element = h('section', { class: 'screen' },
    h('div', { class: 'card' }, facts),
    h('div', { class: 'grid-buttons' },
      h('button', { type: 'button', class: 'secondary', onclick: () => { if (connection.send({ type: 'lock' })) notify('Locking the screen'); } }, 'Lock'),
      h('button', { type: 'button', class: 'secondary', onclick: power('sleep', 'Sleep') }, 'Sleep'),
      h('button', { type: 'button', class: 'secondary', onclick: power('restart', 'Restart') }, 'Restart'),
      h('button', { type: 'button', class: 'danger', onclick: power('shutdown', 'Shut down') }, 'Shut down')),
    h('h2', {}, 'Clipboard'),
    h('div', { class: 'card' }, clipboard,
      h('div', { class: 'row' },
        h('button', { type: 'button', class: 'secondary', onclick: () => connection.send({ type: 'get_clipboard' }) }, 'Get from PC'),
        h('button', { type: 'button', class: 'primary', onclick: () => { if (connection.send({ type: 'set_clipboard', text: clipboard.value })) notify('Clipboard set'); } }, 'Send to PC'))),
    h('h2', {}, 'Notification'),
    h('div', { class: 'card' }, noteTitle, noteText,
      h('div', { class: 'row' }, h('button', { type: 'button', class: 'primary', onclick: () => { if (connection.send({ type: 'notification', title: noteTitle.value, text: noteText.value })) notify('Notification sent'); } }, 'Show on PC'))),
    h('label', { class: 'card switch-row' }, h('span', {}, 'Wi-Fi'), wifiMissing, wifi),
  );
  const show = () => {
    connection.send({ type: 'sysinfo' });
    void connection.ask({ type: 'get_wifi' }, 'wifi_status')?.then((reply) => {
      const missing = reply.type === 'error';
      wifiMissing.hidden = !missing;
      wifi.hidden = missing;
      if (missing) wifiMissing.title = String(reply.data);
    });
  };
  return { id: 'system', title: 'System', element, show };
}
