// The live screen as WebRTC video in Debian's Chromium against the real agent on the test X
// server (1920x1080): changes painted on the screen show in the decoded frames, and taps and drags
// on the video reach the matching place of the screen.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { eventually, openScreen, pointer, recordingWindow, withAgent } from './harness.mjs';

const env = withAgent();

// The colour of a screen pixel in the latest decoded frame, drawn on a canvas of the video's size.
async function decodedColour(page, x, y) {
  return page.getByTestId('video').evaluate((video, [x, y]) => {
    if (!video.videoWidth) return null;
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(video, 0, 0);
    return [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
  }, [x, y]);
}

const near = (colour, expected) => colour !== null && colour.every((c, i) => Math.abs(c - expected[i]) < 40);

// The page's place of a screen pixel: the video fills its element's width with the screen.
async function pageSpot(page, x, y) {
  const box = await page.getByTestId('video').boundingBox();
  return { x: box.x + ((x + 0.5) * box.width) / 1920, y: box.y + ((y + 0.5) * box.height) / 1080 };
}

async function startVideo(page) {
  await openScreen(page, 'screen');
  await page.getByRole('button', { name: 'Start' }).click();
  await page.getByTestId('screen-mode').filter({ hasText: 'Video' }).waitFor();
  // Setting up the connection (certificates, ICE, DTLS) takes its time on a loaded machine.
  await eventually(async () => Number(await page.getByTestId('video').getAttribute('data-frames')) >= 1, 'a decoded frame', 30000);
}

describe('live screen as video', () => {
  test('what the screen shows reaches the decoded frames, change after change', async () => {
    const window = await recordingWindow('Video colours', '--paint');
    const { context, page, problems } = await env.paired();
    try {
      window.paint('ff0000');
      await startVideo(page);
      assert.deepEqual(await page.getByTestId('video').evaluate((v) => [v.videoWidth, v.videoHeight]), [1920, 1080]);
      for (const [hex, rgb] of [['ff0000', [255, 0, 0]], ['00c000', [0, 192, 0]], ['2040ff', [32, 64, 255]]]) {
        window.paint(hex);
        await eventually(async () => near(await decodedColour(page, 200, 150), rgb), `${hex} in the decoded frame`);
      }
      // The screen outside the window did not change: it is still black.
      assert.ok(near(await decodedColour(page, 1000, 700), [0, 0, 0]));
      assert.equal(await page.getByTestId('mirror').isHidden(), true, 'no pictures while video plays');
      await page.getByRole('button', { name: 'Stop' }).click();
      assert.deepEqual(problems, []);
    } finally {
      window.stop();
      await context.close();
    }
  });

  test('a tap clicks at that place of the screen, a drag moves the pointer', async () => {
    const window = await recordingWindow('Video clicks', '--paint');
    const { context, page } = await env.paired();
    try {
      await startVideo(page);
      const spot = await pageSpot(page, 120, 90);
      await page.touchscreen.tap(spot.x, spot.y);
      await window.waitFor(/^click 1 /);
      const [x, y] = window.lines().find((l) => l.startsWith('click 1 ')).split(' ').slice(2).map(Number);
      // One CSS pixel of the 358-pixel-wide video covers about five screen pixels.
      assert.ok(Math.abs(x - 120) <= 6 && Math.abs(y - 90) <= 6, `clicked at ${x},${y}`);

      const from = await pageSpot(page, 600, 500);
      const to = await pageSpot(page, 900, 700);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) await page.mouse.move(from.x + ((to.x - from.x) * i) / 10, from.y + ((to.y - from.y) * i) / 10);
      await page.mouse.up();
      await eventually(() => {
        const at = pointer();
        return Math.abs(at.x - 900) <= 6 && Math.abs(at.y - 700) <= 6;
      }, 'the pointer near 900,700');
      assert.equal(window.lines().filter((l) => l.startsWith('click')).length, 1, 'a drag clicks nothing');
    } finally {
      window.stop();
      await context.close();
    }
  });
});
