import type { Connection } from '../connection';
import { h, type Screen } from '../ui';

const TAP_MS = 250;
const TAP_SLOP_PX = 8;

// Drag moves the pointer, a tap clicks, a two-finger tap right-clicks. Moves are summed and sent
// at most once per animation frame, so a fast finger does not flood the connection.
export function touchpadScreen(connection: Connection): Screen {
  const speedKey = 'quorbit.speed';
  let speed = Number(localStorage.getItem(speedKey) ?? '2') || 2;
  const pad = h('div', { class: 'touchpad', 'aria-label': 'Touchpad', 'data-testid': 'touchpad' }, 'Drag to move · tap to click · two-finger tap for right click');
  const speedInput = h('input', { type: 'range', min: 0.5, max: 5, step: 0.5, value: speed, 'aria-label': 'Pointer speed' });
  const speedValue = h('output', {}, `${speed}×`);
  speedInput.addEventListener('input', () => {
    speed = Number(speedInput.value);
    speedValue.textContent = `${speed}×`;
    localStorage.setItem(speedKey, String(speed));
  });

  const pointers = new Map<number, { x: number; y: number }>();
  let gesture = { start: 0, moved: 0, maxPointers: 0 };
  let pendingX = 0;
  let pendingY = 0;
  let frame = 0;

  const flush = () => {
    frame = 0;
    const dx = Math.trunc(pendingX);
    const dy = Math.trunc(pendingY);
    if (dx === 0 && dy === 0) return;
    pendingX -= dx;
    pendingY -= dy;
    connection.send({ type: 'mouse_relative', dx, dy });
  };

  pad.addEventListener('pointerdown', (event) => {
    try {
      pad.setPointerCapture(event.pointerId);
    } catch {
      // A pointer the browser no longer tracks: its moves still arrive while over the pad.
    }
    if (pointers.size === 0) gesture = { start: performance.now(), moved: 0, maxPointers: 0 };
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    gesture.maxPointers = Math.max(gesture.maxPointers, pointers.size);
  });
  pad.addEventListener('pointermove', (event) => {
    const last = pointers.get(event.pointerId);
    if (!last) return;
    const dx = event.clientX - last.x;
    const dy = event.clientY - last.y;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    gesture.moved += Math.abs(dx) + Math.abs(dy);
    if (pointers.size !== 1) return;
    pendingX += dx * speed;
    pendingY += dy * speed;
    if (!frame) frame = requestAnimationFrame(flush);
  });
  const release = (event: PointerEvent) => {
    if (!pointers.delete(event.pointerId) || pointers.size > 0) return;
    const tap = performance.now() - gesture.start < TAP_MS && gesture.moved < TAP_SLOP_PX;
    if (!tap) return;
    if (gesture.maxPointers >= 2) connection.send({ type: 'right_click' });
    else connection.send({ type: 'mouse', direction: 'click' });
  };
  pad.addEventListener('pointerup', release);
  pad.addEventListener('pointercancel', (event) => pointers.delete(event.pointerId));

  const element = h(
    'section',
    { class: 'screen touchpad-screen' },
    pad,
    h(
      'div',
      { class: 'row buttons' },
      h('button', { type: 'button', class: 'secondary', onclick: () => connection.send({ type: 'mouse', direction: 'click' }) }, 'Left click'),
      h('button', { type: 'button', class: 'secondary', onclick: () => connection.send({ type: 'right_click' }) }, 'Right click'),
    ),
    h('label', { class: 'field inline' }, 'Speed', speedInput, speedValue),
  );
  return { id: 'touchpad', title: 'Touchpad', element };
}
