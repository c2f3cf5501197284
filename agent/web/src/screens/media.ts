import type { Connection } from '../connection';
import { icon } from '../icons';
import { h, type Screen } from '../ui';

// Media keys with what is playing, the volume and the screen's brightness.
export function mediaScreen(connection: Connection): Screen {
  const title = h('div', { class: 'np-title' }, 'Nothing playing');
  const artist = h('div', { class: 'np-artist' }, '');
  const state = h('div', { class: 'np-state' }, '');
  const volume = h('input', { type: 'range', min: 0, max: 100, value: 50, 'aria-label': 'Volume' });
  const volumeValue = h('output', {}, '');
  const brightness = h('input', { type: 'range', min: 0, max: 100, value: 50, 'aria-label': 'Brightness' });
  const brightnessValue = h('output', {}, '');

  connection.on('media_state', (reply) => {
    title.textContent = String(reply.title || 'Nothing playing');
    artist.textContent = String(reply.artist ?? '');
    const app = reply.app ? ` · ${String(reply.app)}` : '';
    state.textContent = `${String(reply.state ?? '')}${app}`;
  });
  connection.on('volume_status', (reply) => {
    volume.value = String(reply.value);
    volumeValue.textContent = `${String(reply.value)}%`;
  });
  connection.on('brightness_status', (reply) => {
    brightness.value = String(reply.value);
    brightnessValue.textContent = `${String(reply.value)}%`;
  });
  volume.addEventListener('input', () => (volumeValue.textContent = `${volume.value}%`));
  volume.addEventListener('change', () => connection.send({ type: 'volume', value: Number(volume.value) }));
  brightness.addEventListener('input', () => (brightnessValue.textContent = `${brightness.value}%`));
  brightness.addEventListener('change', () => connection.send({ type: 'brightness', value: Number(brightness.value) }));

  const action = (label: string, name: string, cls = 'round', size = 26) =>
    h('button', { type: 'button', class: cls, 'aria-label': name, onclick: () => connection.send({ type: 'media', action: name }) }, icon(label, size));

  const element = h(
    'section',
    { class: 'screen' },
    h('div', { class: 'card now-playing' }, title, artist, state),
    h('div', { class: 'row media-buttons' }, action('prev', 'prev'), action('playpause', 'pp', 'round big', 34), action('next', 'next')),
    h('div', { class: 'card' },
      h('label', { class: 'field' }, h('span', {}, 'Volume ', volumeValue), volume),
      h('div', { class: 'row' }, h('button', { type: 'button', class: 'secondary', onclick: () => { connection.send({ type: 'mute' }); } }, 'Mute / unmute')),
      h('label', { class: 'field' }, h('span', {}, 'Brightness ', brightnessValue), brightness)),
  );
  const show = () => {
    connection.send({ type: 'get_media_state' });
    connection.send({ type: 'get_volume' });
    connection.send({ type: 'get_brightness' });
  };
  return { id: 'media', title: 'Media', element, show };
}
