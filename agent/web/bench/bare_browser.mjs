// Chromium driven through its DevTools pipe with only the Page and Runtime domains on. Playwright
// turns on the Network domain, which copies every WebSocket frame, base64, to the driver: for a
// download of sealed frames that is more work than the download itself, and no phone pays it.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CHROMIUM } from '../tests/harness.mjs';

const COMMAND_TIME_LIMIT_MS = 60000;

export async function bareBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'quorbit-bare-'));
  const child = spawn(CHROMIUM, ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--remote-debugging-pipe',
    `--user-data-dir=${profile}`, 'about:blank'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const pending = new Map();
  const listeners = new Set();
  let nextId = 1;
  let buffered = '';
  child.stdio[4].setEncoding('utf8');
  child.stdio[4].on('data', (chunk) => {
    buffered += chunk;
    for (let end; (end = buffered.indexOf('\0')) >= 0; buffered = buffered.slice(end + 1)) {
      const message = JSON.parse(buffered.slice(0, end));
      const waiter = pending.get(message.id);
      if (waiter) {
        pending.delete(message.id);
        if (message.error) waiter.reject(new Error(`${waiter.method}: ${message.error.message}`));
        else waiter.resolve(message.result);
      } else if (message.method) {
        for (const listener of listeners) listener(message);
      }
    }
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(() => reject(new Error(`${method}: no answer`)), COMMAND_TIME_LIMIT_MS);
      pending.set(id, {
        method,
        resolve: (r) => (clearTimeout(timer), resolve(r)),
        reject: (e) => (clearTimeout(timer), reject(e)),
      });
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });
  const event = (method, match = () => true) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => (listeners.delete(listener), reject(new Error(`no ${method}`))), COMMAND_TIME_LIMIT_MS);
      const listener = (message) => {
        if (message.method !== method || !match(message.params)) return;
        clearTimeout(timer);
        listeners.delete(listener);
        resolve(message.params);
      };
      listeners.add(listener);
    });

  return {
    // A new tab in a context of its own (empty cache), saving downloads into `downloads`.
    async tab(downloads) {
      const { browserContextId } = await send('Target.createBrowserContext');
      await send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, browserContextId, eventsEnabled: true });
      const { targetId } = await send('Target.createTarget', { url: 'about:blank', browserContextId });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      await send('Page.enable', {}, sessionId);
      return {
        async goto(url) {
          const loaded = event('Page.loadEventFired');
          await send('Page.navigate', { url }, sessionId);
          await loaded;
        },
        // Runs `expression` in the page and waits for the promise it gives.
        async evaluate(expression) {
          const { result, exceptionDetails } = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true }, sessionId);
          if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
          return result.value;
        },
        // Resolves when a download starts or ends, with the time it was seen.
        download: (state) =>
          state === 'begun'
            ? event('Browser.downloadWillBegin').then(() => performance.now())
            : event('Browser.downloadProgress', (p) => p.state === 'completed').then(() => performance.now()),
        close: () => send('Target.disposeBrowserContext', { browserContextId }),
      };
    },
    // Asked to close, Chromium ends its helper processes first; killed, they may still be writing
    // to the profile as it is removed.
    async close() {
      const exited = new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      const killer = setTimeout(() => child.kill(), 10000);
      send('Browser.close').catch(() => child.kill());
      await exited;
      clearTimeout(killer);
      for (const waiter of pending.values()) waiter.reject(new Error(`${waiter.method}: the browser closed`));
      pending.clear();
      rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}
