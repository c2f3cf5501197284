// The sealed page: what crosses the network during a session, a man in the middle, and wrong codes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createConnection, createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BASE, eventually, openScreen, openShell, recordingWindow, terminalText, withAgent } from './harness.mjs';

const env = withAgent();

async function startCapture(file) {
  const child = spawn('tcpdump', ['-i', 'lo', '-U', '-s', '0', '-Z', 'root', '-w', file, 'tcp port 6969'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let err = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => (err += d));
  await eventually(() => err.includes('listening on'), `tcpdump to listen (${err})`);
  return async () => {
    child.kill('SIGINT');
    await new Promise((resolve) => child.once('exit', resolve));
    return readFileSync(file);
  };
}

// Relays TCP between the page and the agent; once armed, it tampers with the next binary
// WebSocket frame from the page (a sealed message): alters one bit of it, sends it twice, leaves it
// out, or holds it back behind the one after it.
function startRelay(port) {
  const relay = { armed: null };
  const frameAt = (buffer) => {
    if (buffer.length < 2) return null;
    let length = buffer[1] & 0x7f;
    let at = 2;
    if (length === 126) {
      if (buffer.length < 4) return null;
      length = buffer.readUInt16BE(2);
      at = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return null;
      length = Number(buffer.readBigUInt64BE(2));
      at = 10;
    }
    if (buffer[1] & 0x80) at += 4; // the page's frames are masked
    if (buffer.length < at + length) return null;
    return { opcode: buffer[0] & 0x0f, bytes: buffer.subarray(0, at + length) };
  };
  relay.server = createServer((page) => {
    const agent = createConnection(6969, '127.0.0.1');
    for (const [from, to] of [[agent, page], [page, agent]]) {
      from.on('error', () => {});
      from.on('close', () => to.destroy());
    }
    agent.on('data', (data) => page.write(data));
    let pending = Buffer.alloc(0);
    let mode = 'head';
    let held = null;
    page.on('data', (data) => {
      pending = Buffer.concat([pending, data]);
      if (mode === 'head') {
        const end = pending.indexOf('\r\n\r\n');
        if (end < 0) return;
        mode = /^upgrade: *websocket/im.test(pending.subarray(0, end).toString('latin1')) ? 'frames' : 'raw';
        agent.write(pending.subarray(0, end + 4));
        pending = pending.subarray(end + 4);
      }
      if (mode === 'raw') {
        agent.write(pending);
        pending = Buffer.alloc(0);
        return;
      }
      for (let frame = frameAt(pending); frame; frame = frameAt(pending)) {
        pending = pending.subarray(frame.bytes.length);
        const bytes = Buffer.from(frame.bytes);
        if (frame.opcode !== 2 || !relay.armed) {
          agent.write(bytes);
          continue;
        }
        if (held) {
          agent.write(bytes);
          agent.write(held);
          held = null;
          relay.armed = null;
          continue;
        }
        const how = relay.armed;
        if (how !== 'reorder') relay.armed = null;
        if (how === 'alter') bytes[bytes.length - 1] ^= 0x01;
        if (how === 'reorder') held = bytes;
        else if (how !== 'cut') agent.write(bytes);
        if (how === 'replay') agent.write(bytes);
      }
    });
  });
  return new Promise((resolve) => relay.server.listen(port, '127.0.0.1', () => resolve(relay)));
}

function count(text, pattern) {
  return (text.match(new RegExp(pattern, 'g')) ?? []).length;
}

const REFUSED_FRAME = 'did not open as the next sealed message; closing the connection';

describe('the sealed page', () => {
  test('a capture of a whole session holds neither the code, nor typed text, nor a file, nor the clipboard', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'quorbit-capture-'));
    const marker = `marker-${randomBytes(6).toString('hex')}`;
    const clip = `clip-${randomBytes(6).toString('hex')}`;
    const file = randomBytes(200 * 1024);
    writeFileSync(join(env.agent.home, 'Documents/secret.bin'), file);
    const stop = await startCapture(join(folder, 'session.pcap'));
    let captured;
    const { context, page } = await env.paired();
    try {
      await openShell(page);
      await page.keyboard.type(`echo ${marker}\n`);
      await eventually(async () => count(await terminalText(page), marker) >= 2, 'the echoed marker');

      await openScreen(page, 'files');
      await page.getByRole('button', { name: /Documents/ }).click();
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.getByRole('button', { name: 'Download secret.bin' }).click(),
      ]);
      assert.ok(readFileSync(await download.path()).equals(file), 'downloaded bytes differ');

      await openScreen(page, 'system');
      await page.getByLabel('Clipboard text').fill(clip);
      await page.getByRole('button', { name: 'Send to PC' }).click();
      await eventually(() => {
        try {
          return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' }) === clip;
        } catch {
          return false;
        }
      }, 'the clipboard on the PC');
      await page.getByLabel('Clipboard text').fill('');
      await page.getByRole('button', { name: 'Get from PC' }).click();
      await eventually(async () => (await page.getByLabel('Clipboard text').inputValue()) === clip, 'the clipboard read back');
    } finally {
      await context.close();
      captured = await stop();
      rmSync(folder, { recursive: true, force: true });
    }
    // The capture saw the session: the page itself is served in the clear.
    assert.ok(captured.includes('GET /app/'), 'the capture holds no traffic');
    assert.ok(captured.length > file.length, 'the capture is smaller than the file it carried');
    const needles = {
      code: Buffer.from(env.agent.code),
      marker: Buffer.from(marker),
      clipboard: Buffer.from(clip),
      'file start': file.subarray(0, 32),
      'file middle': file.subarray(100 * 1024, 100 * 1024 + 32),
      'file end': file.subarray(file.length - 32),
      'file start in base64': Buffer.from(file.subarray(0, 48).toString('base64')),
    };
    for (const [name, needle] of Object.entries(needles)) assert.equal(captured.indexOf(needle), -1, `the ${name} crossed in the clear`);
  });

  test('a frame replayed, reordered, cut or altered on the way closes the connection and does not run', async () => {
    const relay = await startRelay(6970);
    try {
      // Each case sends "a" then "b" as two keyboard messages, back to back.
      const cases = [
        { how: 'alter', typed: [] },
        { how: 'cut', typed: [] },
        { how: 'reorder', typed: [] },
        { how: 'replay', typed: ['key a'] },
      ];
      for (const { how, typed } of cases) {
        const window = await recordingWindow(`Relay ${how}`);
        const session = await env.page();
        try {
          await session.page.goto(`http://127.0.0.1:6970/app/#${env.agent.code}`);
          await session.page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
          await openScreen(session.page, 'keyboard');
          const closedBefore = count(env.agent.log(), REFUSED_FRAME);
          relay.armed = how;
          await session.page.evaluate(() => {
            const input = document.querySelector('textarea[aria-label="Text to type"]');
            const send = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Send text');
            for (const text of ['a', 'b']) {
              input.value = text;
              send.click();
            }
          });
          await eventually(() => count(env.agent.log(), REFUSED_FRAME) === closedBefore + 1, `the agent to close on the ${how} frame`);
          await session.page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor(); // paired again
          await new Promise((r) => setTimeout(r, 300));
          assert.deepEqual(window.lines(), typed, how);
          assert.equal(count(env.agent.log(), REFUSED_FRAME), closedBefore + 1, `${how}: one log line`);
        } finally {
          relay.armed = null;
          window.stop();
          await session.context.close();
        }
      }
    } finally {
      relay.server.close();
    }
  });

  // Last in this file: it leaves this machine's user blocked for a while.
  test('a wrong code is refused and counted by the pairing throttle', async () => {
    const wrong = env.agent.code === '000000' ? '000001' : '000000';
    const refusedBefore = count(env.agent.log(), "the page's confirmation does not match");
    for (let i = 0; i < 5; i++) {
      const { context, page } = await env.page();
      await page.goto(`${BASE}/app/#${wrong}`);
      await page.getByTestId('pair-error').filter({ hasText: 'rejected this pairing code' }).waitFor();
      await context.close();
    }
    assert.equal(count(env.agent.log(), "the page's confirmation does not match"), refusedBefore + 5);
    assert.match(env.agent.log(), /Too many failed pairings/);
    // Now even the right code is refused until the block ends.
    const { context, page } = await env.page();
    await page.goto(`${BASE}/app/#${env.agent.code}`);
    await page.getByTestId('pair-error').filter({ hasText: 'rejected this pairing code' }).waitFor();
    await context.close();
  });
});
