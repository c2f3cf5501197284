// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openScreen, pointer, recordingWindow, xdotool, withAgent } from './harness.mjs';

const env = withAgent();

describe('input on the X server', () => {
  test('dragging the touchpad moves the pointer, taps click left and right', async () => {
    const window = await recordingWindow('Touchpad target');
    const { context, page } = await env.paired();
    try {
      xdotool('mousemove', '100', '100');
      const pad = await page.getByTestId('touchpad').boundingBox();
      const x = pad.x + pad.width / 2;
      const y = pad.y + pad.height / 2;
      await page.mouse.move(x, y);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(x + i * 5, y + i * 3);
      await page.mouse.up();
      // Speed 2: 50 and 30 CSS pixels of drag move the pointer by 100 and 60.
      const moved = await eventually(() => {
        const now = pointer();
        return now.x === 200 && now.y === 160 ? now : null;
      }, 'the pointer to reach 200,160');
      assert.deepEqual(moved, { x: 200, y: 160 });

      await page.mouse.click(x, y);
      await window.waitFor('button 1');
      // Two fingers down and up together: a right click.
      await page.getByTestId('touchpad').evaluate((pad) => {
        const box = pad.getBoundingClientRect();
        const at = (id, dx, type) => new PointerEvent(type, { pointerId: id, bubbles: true, clientX: box.x + 50 + dx, clientY: box.y + 50, pointerType: 'touch', isPrimary: id === 11 });
        pad.dispatchEvent(at(11, 0, 'pointerdown'));
        pad.dispatchEvent(at(12, 40, 'pointerdown'));
        pad.dispatchEvent(at(11, 0, 'pointerup'));
        pad.dispatchEvent(at(12, 40, 'pointerup'));
      });
      await window.waitFor('button 3');
    } finally {
      window.stop();
      await context.close();
    }
  });

  test('typed text and named keys reach the focused X window', async () => {
    const window = await recordingWindow('Keyboard target');
    const { context, page } = await env.paired();
    try {
      await openScreen(page, 'keyboard');
      await page.getByLabel('Text to type').fill('Hi5');
      await page.getByRole('button', { name: 'Send text' }).click();
      await window.waitFor('key 5');
      await page.getByRole('button', { name: 'esc', exact: true }).click();
      await window.waitFor('key Escape');
      assert.deepEqual(window.lines(), ['key H', 'key i', 'key 5', 'key Escape']);
    } finally {
      window.stop();
      await context.close();
    }
  });
});
