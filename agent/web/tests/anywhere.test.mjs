// The page as quorbit-server serves it over HTTPS, in Debian's Chromium: signed in, it lists the
// account's PC and reaches it by WebRTC through the server's signaling; with the PC's pairing code
// the same. Each way runs os, a terminal and a download over the data channel.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventually, openScreen, openShell, phonePage, startAgent, startBrowser, terminalText } from './harness.mjs';
import { startServer } from './server.mjs';

const DEVICE_ID = '5b7c9d1e-2f3a-4b5c-8d6e-7f8091a2b3c4';
const EMAIL = 'ada@example.com';
const PASSWORD = 'a long test password';
const skip = process.env.QUORBIT_SERVER ? false : 'this build has no quorbit-server';
const folder = process.env.QUORBIT_SCREENSHOT_DIR || 'screenshots';

async function picture(page, name) {
  mkdirSync(folder, { recursive: true });
  await page.screenshot({ path: join(folder, `server-${name}.png`) });
}

const env = {};
before(async () => {
  if (skip) return;
  env.server = await startServer();
  const signUp = await env.server.call('POST', '/auth/v1/signup', { email: EMAIL, password: PASSWORD });
  assert.equal(signUp.status, 200, JSON.stringify(signUp.body));
  env.agent = await startAgent({
    SIGNALING_URL: env.server.origin, DEVICE_ID, SIGNALING_TOKEN: signUp.body.access_token, SSL_CERT_FILE: env.server.certFile,
  });
  [, env.code] = await env.agent.waitFor(/PAIRING CODE \(from server\): ([0-9A-F]{6})/);
  // Chromium trusts the server's own certificate, by its key, and nothing else.
  env.browser = await startBrowser([`--ignore-certificate-errors-spki-list=${env.server.spki}`]);
});
after(async () => {
  await env.browser?.close();
  await env.agent?.stop();
  await env.server?.stop();
});

// The page's own screens over the road: the platform it asked with `os`, a shell, and a download
// and an upload larger than one data-channel message.
async function runsOsTerminalAndDownload(page, mark) {
  await page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor({ timeout: 40000 });
  await page.locator('body[data-platform="linux"]').waitFor({ state: 'attached' });

  await openShell(page);
  await page.keyboard.type(`echo ${mark}-$((6*7))\n`);
  await eventually(async () => (await terminalText(page)).includes(`${mark}-42`), 'the shell output');

  const original = randomBytes(300 * 1024);
  writeFileSync(join(env.agent.home, `Documents/${mark}.bin`), original);
  await openScreen(page, 'files');
  await page.getByRole('button', { name: /Documents/ }).click();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: `Download ${mark}.bin` }).click(),
  ]);
  assert.ok(readFileSync(await download.path()).equals(original), 'downloaded bytes differ');

  const upload = randomBytes(200 * 1024 + 3);
  await page.getByLabel('File to upload').setInputFiles({ name: `${mark}-up.bin`, mimeType: 'application/octet-stream', buffer: upload });
  await page.locator('.progress-label').filter({ hasText: 'Uploaded' }).waitFor();
  assert.ok(readFileSync(join(env.agent.home, `Documents/${mark}-up.bin`)).equals(upload), 'uploaded bytes differ');
}

async function connectedClient() {
  const token = (await env.server.call('POST', '/auth/v1/token?grant_type=password', { email: EMAIL, password: PASSWORD })).body.access_token;
  const list = await env.server.call('GET', '/devices', undefined, { Authorization: `Bearer ${token}` });
  return list.body.devices.find((d) => d.device_id === DEVICE_ID)?.connected_client;
}

describe('the browser remote from anywhere', { skip }, () => {
  test('signed in: the account\'s PC is listed and reached; the page keeps no secret', async () => {
    const { context, page, problems } = await phonePage(env.browser);
    try {
      const served = await page.goto(`${env.server.origin}/app/`);
      const headers = served.headers();
      assert.match(headers['content-security-policy'], new RegExp(`connect-src 'self' ws://127\\.0\\.0\\.1:\\d+ wss://127\\.0\\.0\\.1:\\d+;.*frame-ancestors 'none'`));
      assert.equal(headers['referrer-policy'], 'no-referrer');
      await picture(page, 'sign-in');
      await page.getByLabel('Password').fill('not the password');
      await page.getByLabel('Email').fill(EMAIL);
      await page.getByRole('button', { name: 'Sign in' }).click();
      await page.getByTestId('sign-in-error').filter({ hasText: /./ }).waitFor();
      assert.equal(await page.getByLabel('Password').inputValue(), '', 'the password stays in the form');

      await page.getByLabel('Password').fill(PASSWORD);
      await page.getByRole('button', { name: 'Sign in' }).click();
      const device = page.getByTestId('devices').locator('li', { hasText: 'online' });
      await device.waitFor();
      await picture(page, 'devices');
      await device.getByRole('button', { name: 'Connect' }).click();
      await runsOsTerminalAndDownload(page, 'signed-in');
      assert.equal(await connectedClient(), 'Browser');

      // The screen comes as video here too, its peer connection set up over the data channel.
      await openScreen(page, 'screen');
      await page.getByRole('button', { name: 'Start' }).click();
      await page.getByTestId('screen-mode').filter({ hasText: 'Video' }).waitFor();
      await eventually(async () => Number(await page.getByTestId('video').getAttribute('data-frames')) >= 1, 'a decoded frame', 30000);

      // Back to the list, ready to pick a PC again; the page never claimed the CPace seal here.
      assert.ok(await page.getByTestId('sealed').isHidden());
      await page.getByRole('button', { name: 'PCs' }).click();
      await device.getByRole('button', { name: 'Connect' }).waitFor();

      const kept = await page.evaluate(() => JSON.stringify({ ...localStorage, ...sessionStorage }) + document.cookie);
      assert.ok(!kept.includes(PASSWORD) && !kept.includes('eyJ') && !/[A-Za-z0-9_-]{40,}/.test(kept), `the page kept ${kept}`);
      // The wrong password's answer is the one failed request.
      assert.deepEqual(problems.filter((p) => !p.includes('status of 400')), []);
    } finally {
      await context.close();
    }
  });

  test('with a pairing code: a wrong one is refused, the PC\'s own reaches it', async () => {
    const wrong = env.code === 'ABCDEF' ? 'ABCDE0' : 'ABCDEF';
    const { context, page } = await phonePage(env.browser);
    try {
      await page.goto(`${env.server.origin}/app/#${wrong}`);
      await page.getByTestId('pair-error').filter({ hasText: 'knows no PC' }).waitFor({ timeout: 20000 });
      await page.getByLabel('Pairing code').fill(env.code.toLowerCase());
      await page.getByRole('button', { name: 'Connect' }).click();
      await runsOsTerminalAndDownload(page, 'by-code');
    } finally {
      await context.close();
    }
    // Nothing secret reaches the server's log.
    for (const secret of [PASSWORD, env.code]) assert.ok(!env.server.log().includes(secret), `the log holds ${secret}`);
    assert.doesNotMatch(env.server.log(), /token=|eyJ/);
  });
});
