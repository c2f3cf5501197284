// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openScreen, withAgent } from './harness.mjs';

const env = withAgent();

describe('live screen', () => {
  test('mirror frames are drawn as they come', async () => {
    const { context, page } = await env.paired();
    try {
      await openScreen(page, 'screen');
      await page.getByLabel('Frame rate').selectOption('10');
      await page.getByRole('button', { name: 'Start' }).click();
      await eventually(async () => Number(await page.getByTestId('mirror').getAttribute('data-frames')) >= 3, 'three frames');
      const size = await page.getByTestId('mirror').evaluate((c) => [c.width, c.height]);
      assert.ok(size[0] > 100 && size[1] > 50, `canvas ${size}`);
      await page.getByRole('button', { name: 'Stop' }).click();
    } finally {
      await context.close();
    }
  });
});
