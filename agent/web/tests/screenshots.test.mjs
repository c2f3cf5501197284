// Pictures of every screen at phone size, light and dark, and one at tablet size, for people to
// look at (build/<preset>/screenshots/web). Each screen must also come up without a script error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { BASE, eventually, openScreen, terminalText, withAgent } from './harness.mjs';

const env = withAgent();
const folder = process.env.QUORBIT_SCREENSHOT_DIR || 'screenshots';
const SCREENS = ['touchpad', 'keyboard', 'media', 'screen', 'terminals', 'files', 'processes', 'apps', 'system'];

async function populate(page, name) {
  if (name === 'screen') {
    await page.getByRole('button', { name: 'Start' }).click();
    // A still screen is sent once: its picture may be the only frame there is.
    await eventually(async () => Number(await page.getByTestId('video').getAttribute('data-frames')) >= 1, 'a video frame', 30000);
  } else if (name === 'terminals') {
    await page.getByRole('button', { name: '+ Shell' }).click();
    await eventually(async () => (await terminalText(page)).trim() !== '', 'the prompt');
    await page.locator('.term-host:not([hidden]) textarea').focus();
    await page.keyboard.type('ls -la ~\n');
    await eventually(async () => (await terminalText(page)).includes('Documents'), 'the listing');
  } else if (name === 'files') {
    await page.getByRole('button', { name: /Documents/ }).waitFor();
  } else if (name === 'processes') {
    await page.getByRole('button', { name: 'Kill' }).first().waitFor();
  } else if (name === 'apps') {
    await page.getByRole('button', { name: /Notes/ }).waitFor();
  } else if (name === 'system') {
    await page.locator('.facts dt').first().waitFor();
  }
  await page.waitForTimeout(300);
}

for (const scheme of ['light', 'dark']) {
  test(`every screen at phone size, ${scheme}`, async () => {
    mkdirSync(folder, { recursive: true });
    const { context, page, problems } = await env.page({ colorScheme: scheme });
    try {
      await page.goto(`${BASE}/app/`);
      await page.screenshot({ path: join(folder, `phone-${scheme}-pairing.png`) });
      await page.goto(`${BASE}/app/#${env.agent.code}`);
      await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
      for (const name of SCREENS) {
        await openScreen(page, name);
        await populate(page, name);
        await page.screenshot({ path: join(folder, `phone-${scheme}-${name}.png`) });
      }
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
}

test('the terminal at tablet size', async () => {
  const { context, page } = await env.page({ viewport: { width: 820, height: 1180 } });
  try {
    await page.goto(`${BASE}/app/#${env.agent.code}`);
    await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
    await openScreen(page, 'terminals');
    await populate(page, 'terminals');
    await page.screenshot({ path: join(folder, 'tablet-terminals.png') });
  } finally {
    await context.close();
  }
});
