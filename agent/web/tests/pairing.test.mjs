// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { BASE, openScreen, withAgent } from './harness.mjs';

const env = withAgent();

describe('pairing', () => {
  test('the code in the fragment pairs at once and leaves the address bar', async () => {
    const { context, page, problems } = await env.paired();
    assert.equal(new URL(page.url()).hash, '');
    await page.getByRole('button', { name: 'Touchpad' }).waitFor();
    assert.deepEqual(problems, []);
    await context.close();
  });

  test('a typed code pairs in any case with blanks around it', async () => {
    const { context, page } = await env.page();
    await page.goto(`${BASE}/app/`);
    await page.getByLabel('Pairing code').fill(`  ${env.agent.code.toLowerCase()} `);
    await page.getByRole('button', { name: 'Connect' }).click();
    await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
    await context.close();
  });

  test('a wrong code is refused plainly', async () => {
    const { context, page } = await env.page();
    const wrong = env.agent.code === '000000' ? '000001' : '000000';
    await page.goto(`${BASE}/app/#${wrong}`);
    await page.getByTestId('pair-error').filter({ hasText: 'rejected this pairing code' }).waitFor();
    assert.equal(await page.evaluate(() => sessionStorage.getItem('quorbit.code')), null);
    await context.close();
  });

  test('the page is served with its security headers, gzipped, hashed files cached for good', async () => {
    const { context, page } = await env.page();
    const response = await page.goto(`${BASE}/app/`);
    const headers = response.headers();
    assert.match(headers['content-security-policy'], /default-src 'self'/);
    assert.match(headers['content-security-policy'], /connect-src 'self' ws:\/\/127\.0\.0\.1:6969/);
    assert.match(headers['content-security-policy'], /script-src 'self';/);
    assert.doesNotMatch(headers['content-security-policy'], /unsafe-eval|script-src[^;]*unsafe/);
    assert.equal(headers['x-content-type-options'], 'nosniff');
    assert.equal(headers['cache-control'], 'no-cache');
    assert.equal(headers['content-encoding'], 'gzip');
    const script = await page.locator('script[type=module]').getAttribute('src');
    assert.match(script, /^assets\/app-[0-9a-f]{12}\.js$/);
    const asset = await fetch(`${BASE}/app/${script}`);
    assert.equal(asset.headers.get('cache-control'), 'public, max-age=31536000, immutable');
    assert.equal((await fetch(`${BASE}/app/assets/missing.js`)).status, 404);
    // Paths outside /app keep their WebSocket-only answer, and /status its report.
    assert.equal((await fetch(`${BASE}/`)).status, 400);
    assert.equal((await fetch(`${BASE}/app/`, { method: 'POST' })).status, 405);
    assert.equal((await fetch(`${BASE}/status`)).status, 200);
    await context.close();
  });

  test('a page from another origin cannot open a session', async () => {
    const foreign = createServer((_, res) => {
      res.setHeader('content-type', 'text/html');
      res.end('<!doctype html><title>elsewhere</title>');
    });
    await new Promise((r) => foreign.listen(8765, '127.0.0.1', r));
    const { context, page } = await env.page();
    try {
      await page.goto('http://127.0.0.1:8765/');
      const outcome = await page.evaluate(
        (code) =>
          new Promise((resolve) => {
            const socket = new WebSocket('ws://127.0.0.1:6969/');
            socket.onopen = () => socket.send(JSON.stringify({ type: 'auth', code }));
            socket.onmessage = (event) => resolve(String(event.data));
            socket.onerror = () => resolve('refused');
            setTimeout(() => resolve('timeout'), 5000);
          }),
        env.agent.code,
      );
      assert.equal(outcome, 'refused');
    } finally {
      await context.close();
      foreign.close();
    }
  });
});

describe('the page on a phone', () => {
  test('five tabs fit the bar, the rest are under More, the connection shows as sealed', async () => {
    const { context, page, problems } = await env.paired();
    try {
      await page.getByTestId('sealed').filter({ hasText: 'Sealed' }).waitFor();
      const tabs = page.locator('nav.tabs > button');
      assert.equal(await tabs.count(), 5);
      const width = page.viewportSize().width;
      for (const box of await Promise.all((await tabs.all()).map((tab) => tab.boundingBox()))) {
        assert.ok(box.x >= 0 && box.x + box.width <= width, `a tab reaches past the screen: ${JSON.stringify(box)}`);
      }
      for (const label of await page.locator('nav.tabs > button .tab-label').allTextContents()) {
        assert.ok(['Touchpad', 'Keyboard', 'Screen', 'Terminals', 'More'].includes(label), `tab "${label}"`);
      }
      await page.getByRole('button', { name: 'More' }).click();
      await page.getByRole('menuitem', { name: 'Files' }).click();
      await page.getByRole('button', { name: /Documents/ }).waitFor();
      assert.equal(await page.getByRole('menu').isVisible(), false);
      assert.equal(await page.getByRole('button', { name: 'More' }).getAttribute('class'), 'active');
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });

  test('what the PC lacks is shown as a state, not as an error', async () => {
    const { context, page } = await env.paired();
    try {
      await openScreen(page, 'system');
      // The test machine has no Wi-Fi tool and no battery.
      await page.getByTestId('wifi-state').filter({ hasText: 'Not available on this PC' }).waitFor();
      await page.locator('.facts dd').filter({ hasText: 'No battery' }).waitFor();
      assert.equal(await page.getByRole('switch', { name: 'Wi-Fi' }).isVisible(), false);
      assert.equal(await page.locator('.toast.error.show').count(), 0);
    } finally {
      await context.close();
    }
  });
});
