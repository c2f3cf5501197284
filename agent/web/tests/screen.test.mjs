// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { BASE, eventually, openScreen, withAgent } from './harness.mjs';

const env = withAgent();

describe('live screen', () => {
  test('without WebRTC in the browser, mirror pictures are drawn as they come', async () => {
    const { context, page } = await env.page();
    try {
      await page.addInitScript(() => delete window.RTCPeerConnection);
      await page.goto(`${BASE}/app/#${env.agent.code}`);
      await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
      await openScreen(page, 'screen');
      await page.getByLabel('Frame rate').selectOption('10');
      await page.getByRole('button', { name: 'Start' }).click();
      await page.getByTestId('screen-mode').filter({ hasText: 'Pictures' }).waitFor();
      await eventually(async () => Number(await page.getByTestId('mirror').getAttribute('data-frames')) >= 3, 'three frames');
      const size = await page.getByTestId('mirror').evaluate((c) => [c.width, c.height]);
      assert.ok(size[0] > 100 && size[1] > 50, `canvas ${size}`);
      await page.getByRole('button', { name: 'Stop' }).click();
    } finally {
      await context.close();
    }
  });
});
