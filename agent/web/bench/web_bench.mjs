// Figures of the browser remote in Debian's Chromium against the real agent (one run):
// time from opening /app/#CODE to the first usable screen (cold cache), the page's transferred
// bytes, the mirror's frames per second drawn in the browser at the agent's 10 fps setting, and a
// 50 MiB download in the page (sealed binary frames) beside plain HTTP of the same file, both
// through the namespace's loopback shaped to 400 Mbit/s, in a Chromium without DevTools' network
// watch (see bare_browser.mjs).
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { bareBrowser } from './bare_browser.mjs';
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
  // The pictures' rate: without WebRTC the page falls back to them, as it would on such a browser.
  await page.addInitScript(() => delete window.RTCPeerConnection);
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
  await downloads(agent);
} finally {
  await browser.close();
  await agent.stop();
}

// The median of three timed runs of `once`.
async function median(once) {
  const times = [];
  for (let run = 0; run < 3; run++) times.push(await once());
  return times.sort((a, b) => a - b)[1];
}

// A page expression that waits until `test` (a function's source) returns true.
function until(test) {
  return `new Promise((resolve, reject) => {
    const end = Date.now() + 30000;
    const tick = () => (${test})() ? resolve(true) : Date.now() > end ? reject(new Error('not seen: ' + ${JSON.stringify(test)})) : setTimeout(tick, 20);
    tick();
  })`;
}

// A page expression for the button that shows or is labelled `label`.
function button(label) {
  return `[...document.querySelectorAll('button')].find((b) => b.textContent.includes(${JSON.stringify(label)}) || b.getAttribute('aria-label') === ${JSON.stringify(label)})`;
}

async function downloads(agent) {
  const file = randomBytes(50 * 1024 * 1024);
  writeFileSync(join(agent.home, 'Documents/big.bin'), file);
  const server = createServer((req, res) => {
    if (req.url !== '/big.bin') {
      res.setHeader('content-type', 'text/html');
      res.end('<!doctype html><title>plain</title>');
      return;
    }
    res.setHeader('content-type', 'application/octet-stream');
    res.end(file);
  });
  await new Promise((r) => server.listen(8766, '127.0.0.1', r));
  const browser = await bareBrowser();
  const saved = mkdtempSync(join(tmpdir(), 'quorbit-bench-downloads-'));
  execFileSync('tc', ['qdisc', 'add', 'dev', 'lo', 'root', 'tbf', 'rate', '400mbit', 'burst', '256kb', 'latency', '50ms']);
  try {
    const sealed = await (async () => {
      const tab = await browser.tab(saved);
      await tab.goto(`${BASE}/app/#${agent.code}`);
      await tab.evaluate(until(`() => document.querySelector('[data-testid=status]')?.textContent.includes('Connected')`));
      await tab.evaluate(`document.querySelector('nav button[data-screen="files"]').click()`);
      await tab.evaluate(until(`() => ${button('Documents')}`));
      await tab.evaluate(`${button('Documents')}.click()`);
      await tab.evaluate(until(`() => ${button('Download big.bin')}`));
      const seconds = await median(async () => {
        const begun = tab.download('begun');
        const completed = tab.download('completed'); // before the next run starts
        const start = performance.now();
        await tab.evaluate(`${button('Download big.bin')}.click()`);
        const elapsed = ((await begun) - start) / 1000;
        await completed;
        return elapsed;
      });
      await tab.close();
      return seconds;
    })();
    const plain = await (async () => {
      const tab = await browser.tab(saved);
      await tab.goto('http://127.0.0.1:8766/');
      const seconds = await median(() => tab.evaluate(`(async () => {
        const start = performance.now();
        const body = await (await fetch('/big.bin', { cache: 'no-store' })).arrayBuffer();
        if (body.byteLength !== 50 * 1024 * 1024) throw new Error('short download');
        return (performance.now() - start) / 1000;
      })()`));
      await tab.close();
      return seconds;
    })();
    const rate = (s) => ((50 * 8 * 1.048576) / s).toFixed(0);
    console.log(`50 MiB download through 400 Mbit/s: page (sealed) ${sealed.toFixed(2)} s = ${rate(sealed)} Mbit/s, plain HTTP ${plain.toFixed(2)} s = ${rate(plain)} Mbit/s, ratio ${(plain / sealed).toFixed(2)} (>= 0.9 wanted)`);
  } finally {
    execFileSync('tc', ['qdisc', 'del', 'dev', 'lo', 'root']);
    await browser.close();
    rmSync(saved, { recursive: true, force: true });
    server.close();
  }
}
