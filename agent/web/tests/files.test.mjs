// The browser remote in Debian's Chromium against the real agent on the test X server.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, openScreen, withAgent } from './harness.mjs';

const env = withAgent();

describe('files', () => {
  test('a download arrives byte for byte, an upload lands byte for byte', async () => {
    // Over one binary piece, so both directions go in pieces.
    const original = randomBytes(300 * 1024);
    writeFileSync(join(env.agent.home, 'Documents/blob.bin'), original);
    const { context, page } = await env.paired();
    try {
      await openScreen(page, 'files');
      await page.getByRole('button', { name: /Documents/ }).click();
      await page.getByTestId('path').filter({ hasText: '~/Documents' }).waitFor();
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Download blob.bin' }).click(),
      ]);
      assert.equal(download.suggestedFilename(), 'blob.bin');
      const saved = readFileSync(await download.path());
      assert.ok(saved.equals(original), 'downloaded bytes differ');

      const upload = randomBytes(400 * 1024 + 7);
      await page.getByLabel('File to upload').setInputFiles({ name: 'up.bin', mimeType: 'application/octet-stream', buffer: upload });
      const target = join(env.agent.home, 'Documents/up.bin');
      await page.locator('.progress-label').filter({ hasText: 'Uploaded' }).waitFor();
      assert.ok(existsSync(target));
      assert.ok(readFileSync(target).equals(upload), 'uploaded bytes differ');

      // Delete asks first, and an error reply is shown.
      await page.getByRole('button', { name: 'Delete up.bin' }).click();
      await page.getByRole('button', { name: 'Delete', exact: true }).click();
      await eventually(() => !existsSync(target), 'the file to be deleted');
    } finally {
      await context.close();
    }
  });

  test('an error reply is shown to the person', async () => {
    writeFileSync(join(env.agent.home, 'Documents/gone.txt'), 'x');
    const { context, page } = await env.paired();
    try {
      await openScreen(page, 'files');
      await page.getByRole('button', { name: /Documents/ }).click();
      await page.getByRole('button', { name: 'Download gone.txt' }).waitFor();
      // The file disappears behind the listing's back: the download's error reaches the screen.
      rmSync(join(env.agent.home, 'Documents/gone.txt'));
      await page.getByRole('button', { name: 'Download gone.txt' }).click();
      const toast = page.locator('.toast.error');
      await toast.waitFor();
      assert.notEqual((await toast.textContent()).trim(), '');
    } finally {
      await context.close();
    }
  });
});
