import { base64ToBytes } from '../bytes';
import { Pieces, type Connection } from '../connection';
import { h, notify, saveBlob, type Screen } from '../ui';
import { ScreenVideo } from './screen_video';

// The live screen: video when the browser and the network allow it; otherwise JPEG frames, whole
// or in pieces, drawn on a canvas as they come. A frame that arrives while the previous one is
// still decoding replaces the waiting one.
export function liveScreen(connection: Connection): Screen {
  const video = new ScreenVideo(connection);
  const mode = h('output', { class: 'fps', 'data-testid': 'screen-mode' }, '');
  const canvas = h('canvas', { class: 'mirror', width: 16, height: 9, 'aria-label': 'PC screen', 'data-testid': 'mirror' });
  const context = canvas.getContext('2d');
  const rate = h('select', { 'aria-label': 'Frame rate' });
  for (const fps of [1, 3, 5, 10]) rate.append(h('option', { value: fps, selected: fps === 5 }, `${fps} fps`));
  const fpsShown = h('output', { class: 'fps', 'data-testid': 'fps' }, '');
  const toggle = h('button', { type: 'button', class: 'primary' }, 'Start');
  let running = false;
  let frames = 0;
  let frameTimes: number[] = [];
  let decoding = false;
  let waiting: string | null = null;
  const framePieces = new Pieces();
  const shotPieces = new Pieces();

  const draw = async (data: string) => {
    if (decoding) {
      waiting = data;
      return;
    }
    decoding = true;
    try {
      const bitmap = await createImageBitmap(new Blob([base64ToBytes(data)], { type: 'image/jpeg' }));
      if (canvas.width !== bitmap.width || canvas.height !== bitmap.height) {
        canvas.width = bitmap.width;
        canvas.height = bitmap.height;
      }
      context?.drawImage(bitmap, 0, 0);
      bitmap.close();
      frames += 1;
      canvas.dataset.frames = String(frames);
      const now = performance.now();
      frameTimes = frameTimes.filter((t) => now - t < 2000);
      frameTimes.push(now);
      fpsShown.textContent = `${(frameTimes.length / 2).toFixed(1)} fps`;
    } catch {
      // A damaged frame is skipped; the next one redraws the whole screen.
    } finally {
      decoding = false;
    }
    const next = waiting;
    waiting = null;
    if (next !== null && running) void draw(next);
  };

  connection.on('screen_frame', (reply) => {
    if (running) void draw(String(reply.data));
  });
  connection.on('screen_frame_chunk', (reply) => {
    const whole = framePieces.add(String(reply.chunk), Number(reply.index), Number(reply.total));
    if (whole !== null && running) void draw(whole);
  });
  const saveShot = (data: string) => {
    saveBlob(new Blob([base64ToBytes(data)], { type: 'image/jpeg' }), `screenshot-${new Date().toISOString().replace(/[:.]/g, '-')}.jpg`);
    notify('Screenshot saved');
  };
  connection.on('screenshot_data', (reply) => saveShot(String(reply.data)));
  connection.on('screenshot_chunk', (reply) => {
    const whole = shotPieces.add(String(reply.chunk), Number(reply.index), Number(reply.total));
    if (whole !== null) saveShot(whole);
  });

  const startPictures = () => {
    if (!connection.send({ type: 'start_mirror', fps: Number(rate.value) })) return;
    running = true;
    canvas.hidden = false;
    rate.hidden = false;
    mode.textContent = 'Pictures';
    toggle.textContent = 'Stop';
  };
  const start = () => {
    const asked = video.start((why) => {
      notify(`Live video unavailable (${why}); showing pictures`);
      startPictures();
    });
    if (!asked) return startPictures();
    canvas.hidden = true;
    rate.hidden = true; // the rate is the pictures'; video follows the screen
    mode.textContent = 'Video';
    toggle.textContent = 'Stop';
  };
  const stop = () => {
    if (running) connection.send({ type: 'stop_mirror' });
    video.stop();
    rate.hidden = false;
    mode.textContent = '';
    running = false;
    toggle.textContent = 'Start';
    fpsShown.textContent = '';
  };
  toggle.addEventListener('click', () => (running || video.running ? stop() : start()));
  rate.addEventListener('change', () => {
    if (running) startPictures();
  });

  const element = h(
    'section',
    { class: 'screen' },
    h('div', { class: 'mirror-frame' }, video.element, canvas),
    h('div', { class: 'row' }, toggle, rate, fpsShown, mode),
    h('div', { class: 'row' }, h('button', { type: 'button', class: 'secondary', onclick: () => connection.send({ type: 'screenshot' }) }, 'Save screenshot')),
  );
  // After a re-pairing the agent has a new handler with no mirror: ask again.
  const show = () => {
    if (running || video.running) start();
  };
  return { id: 'screen', title: 'Screen', element, show, hide: stop };
}
