// Figures of the browser remote in Debian's Chromium against the real agent (one run):
// time from opening /app/#CODE to the first usable screen (cold cache), the page's transferred
// bytes, and the mirror's frames per second drawn in the browser at the agent's 10 fps setting.
import { BASE, phonePage, startAgent, startBrowser } from '../tests/harness.mjs';

const RUNS = 5;
const agent = await startAgent();
const browser = await startBrowser();
try {
  const times = [];
  let transferred = 0;
  let requests = 0;
  for (let run = 0; run < RUNS; run++) {
    // A new context each time: empty cache, as on a phone's first scan.
    const { context, page } = await phonePage(browser);
    let bytes = 0;
    let count = 0;
    page.on('requestfinished', async (request) => {
      const sizes = await request.sizes();
      bytes += sizes.responseBodySize + sizes.responseHeadersSize;
      count += 1;
    });
    const start = performance.now();
    await page.goto(`${BASE}/app/#${agent.code}`);
    await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
    await page.getByTestId('touchpad').waitFor();
    times.push(performance.now() - start);
    await page.waitForTimeout(200);
    transferred = bytes;
    requests = count;
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log(`first usable screen: median ${times[RUNS >> 1].toFixed(0)} ms (min ${times[0].toFixed(0)}, max ${times[RUNS - 1].toFixed(0)}) over ${RUNS} cold loads`);
  console.log(`page transferred: ${transferred} bytes in ${requests} requests (gzip, headers included)`);

  const { context, page } = await phonePage(browser);
  await page.goto(`${BASE}/app/#${agent.code}`);
  await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
  await page.locator('nav button[data-screen="screen"]').click();
  await page.getByLabel('Frame rate').selectOption('10');
  await page.getByRole('button', { name: 'Start' }).click();
  await page.waitForFunction(() => Number(document.querySelector('[data-testid=mirror]')?.dataset.frames) >= 3);
  const frames = async () => Number(await page.getByTestId('mirror').getAttribute('data-frames'));
  const seconds = 10;
  const before = await frames();
  await page.waitForTimeout(seconds * 1000);
  const after = await frames();
  const size = await page.getByTestId('mirror').evaluate((c) => `${c.width}x${c.height}`);
  console.log(`mirror at fps 10: ${((after - before) / seconds).toFixed(1)} frames/s drawn over ${seconds} s (${size} frames); the page shows ${await page.getByTestId('fps').textContent()}`);
  await context.close();
} finally {
  await browser.close();
  await agent.stop();
}
