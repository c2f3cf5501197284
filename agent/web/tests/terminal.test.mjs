// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import { eventually, openShell, terminalText, withAgent } from './harness.mjs';

const env = withAgent();

describe('terminal', () => {
  test('a shell runs a command, and after a reload the page reattaches with its history', async () => {
    const { context, page } = await env.paired();
    try {
      await openShell(page);
      await page.keyboard.type('echo web-$((6*7))\n');
      await eventually(async () => (await terminalText(page)).includes('web-42'), 'the output');

      await page.reload();
      await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
      await eventually(async () => (await terminalText(page)).includes('web-42'), 'the history after reload');
      // Still live: the next command runs in the same shell.
      await page.locator('.term-host:not([hidden]) textarea').focus();
      await page.keyboard.type('echo again-$((2+3))\n');
      await eventually(async () => (await terminalText(page)).includes('again-5'), 'output after reattaching');
    } finally {
      await context.close();
    }
  });
});
