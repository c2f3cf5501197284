// Runs the real agent and Debian's Chromium for the browser tests and the benchmark.
// Environment: QUORBIT_AGENT (the agent binary), QUORBIT_X_TEST_WINDOW (the X test window);
// both are set by CTest. DISPLAY comes from scripts/test-env.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const BASE = 'http://127.0.0.1:6969';
export const CHROMIUM = process.env.QUORBIT_CHROMIUM || '/usr/bin/chromium';

function waitForText(child, stream, pattern, timeoutMs) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => reject(new Error(`no ${pattern} within ${timeoutMs} ms:\n${seen}`)), timeoutMs);
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = seen.match(pattern);
      if (match) {
        clearTimeout(timer);
        stream.off('data', onData);
        resolve(match);
      }
    };
    stream.on('data', onData);
    child.once('exit', (code) => reject(new Error(`exited with ${code} before ${pattern}:\n${seen}`)));
  });
}

// The agent with a home folder and application menu of its own; resolves once it listens. `env`
// adds to its environment (a signaling server, its certificate).
export async function startAgent(extraEnv = {}) {
  const binary = process.env.QUORBIT_AGENT;
  if (!binary) throw new Error('QUORBIT_AGENT is not set');
  const home = mkdtempSync(join(tmpdir(), 'quorbit-web-home-'));
  const apps = join(home, '.local/share/applications');
  mkdirSync(apps, { recursive: true });
  for (const [file, name] of [['notes.desktop', 'Notes'], ['terminal.desktop', 'Terminal'], ['viewer.desktop', 'Image Viewer']]) {
    writeFileSync(join(apps, file), `[Desktop Entry]\nType=Application\nName=${name}\nExec=/bin/true\n`);
  }
  mkdirSync(join(home, 'Documents'));
  mkdirSync(join(home, 'Pictures'));
  writeFileSync(join(home, 'Documents/notes.txt'), 'shopping list\n');
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, '.local/share'), QUORBIT_DESKTOP_SHELL: 'test', SHELL: '/bin/bash', HISTFILE: '', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const [, code] = await waitForText(child, child.stdout, /PAIRING CODE: ([0-9A-F]{6})/, 15000);
  await waitForText(child, child.stderr, /Listening on :6969/, 15000).catch(async () => {
    // The log line may have come on standard output, or before the listener above was attached.
    if (!/Listening on :6969/.test(log)) throw new Error(`agent did not listen:\n${log}`);
  });
  return {
    code,
    home,
    pid: child.pid,
    log: () => log,
    waitFor: (pattern, timeoutMs = 20000) => waitForLog(() => log, pattern, timeoutMs),
    async stop() {
      child.kill('SIGTERM');
      await new Promise((resolve) => {
        const timer = setTimeout(() => {
          child.kill('SIGKILL');
          resolve();
        }, 5000);
        child.once('exit', () => {
          clearTimeout(timer);
          resolve();
        });
        if (child.exitCode !== null) resolve();
      });
      // The agent's shells may still be writing their history as they end.
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    },
  };
}

async function waitForLog(log, pattern, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const match = log().match(pattern);
    if (match) return match;
    if (Date.now() > end) throw new Error(`no ${pattern} within ${timeoutMs} ms:\n${log()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Headless Chromium from Debian with a fresh profile; nothing is downloaded. `args` adds to its
// command line.
export async function startBrowser(args = []) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...args],
  });
}

export async function phonePage(browser, options = {}) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    hasTouch: true,
    acceptDownloads: true,
    colorScheme: 'light',
    ...options,
  });
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(message.text());
  });
  page.on('pageerror', (error) => problems.push(String(error)));
  return { context, page, problems };
}

export function xdotool(...args) {
  return execFileSync('xdotool', args, { encoding: 'utf8' }).trim();
}

export function pointer() {
  const out = xdotool('getmouselocation');
  const [, x, y] = out.match(/x:(\d+) y:(\d+)/);
  return { x: Number(x), y: Number(y) };
}

// The X test window in recording mode (or '--paint': `paint('ff0000')` fills it, clicks are
// printed with their place): resolves each expected line as it is printed.
export async function recordingWindow(title, mode = '--record') {
  const binary = process.env.QUORBIT_X_TEST_WINDOW;
  if (!binary) throw new Error('QUORBIT_X_TEST_WINDOW is not set');
  const child = spawn(binary, [title, mode], { stdio: ['pipe', 'pipe', 'inherit'] });
  child.stdout.setEncoding('utf8');
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  const deadline = Date.now() + 10000;
  while (!out.includes('ready')) {
    if (Date.now() > deadline) throw new Error('the X test window did not map');
    await new Promise((r) => setTimeout(r, 20));
  }
  return {
    lines: () => out.split('\n').filter((l) => l && l !== 'ready'),
    async waitFor(line, timeoutMs = 5000) {
      const end = Date.now() + timeoutMs;
      const seen = () => out.split('\n').some((l) => (line instanceof RegExp ? line.test(l) : l === line));
      while (!seen()) {
        if (Date.now() > end) throw new Error(`no "${line}" from the window; got ${JSON.stringify(out)}`);
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    paint(colour) {
      child.stdin.write(`${colour}\n`);
    },
    stop() {
      child.kill();
    },
  };
}

// One agent and one browser for the tests of a file; the returned object is filled before they run.
export function withAgent() {
  const env = {
    agent: null,
    browser: null,
    async page(options) {
      return phonePage(env.browser, options);
    },
    async paired(options) {
      const session = await phonePage(env.browser, options);
      await session.page.goto(`${BASE}/app/#${env.agent.code}`);
      await session.page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
      return session;
    },
  };
  before(async () => {
    env.agent = await startAgent();
    env.browser = await startBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.agent?.stop();
  });
  return env;
}

// Screens past the fourth are under "More".
export async function openScreen(page, name) {
  const tab = page.locator(`nav button[data-screen="${name}"]`);
  if (!(await tab.isVisible())) await page.getByRole('button', { name: 'More' }).click();
  await tab.click();
}

// A new shell on the Terminals screen, its prompt shown and its input focused.
export async function openShell(page) {
  await openScreen(page, 'terminals');
  await page.getByRole('button', { name: '+ Shell' }).click();
  await page.locator('.term-host:not([hidden]) .xterm').waitFor();
  await eventually(async () => (await terminalText(page)).trim() !== '', 'the shell prompt');
  await page.locator('.term-host:not([hidden]) textarea').focus();
}

export async function terminalText(page) {
  return page.evaluate(() => {
    const host = [...document.querySelectorAll('.term-host')].find((e) => !e.hidden);
    const buffer = host?.terminal?.buffer.active;
    if (!buffer) return '';
    let text = '';
    for (let i = 0; i < buffer.length; i++) {
      const line = buffer.getLine(i);
      // A line the terminal wrapped continues the one before it.
      text += (i > 0 && !line?.isWrapped ? '\n' : '') + (line?.translateToString(true) ?? '');
    }
    return text;
  });
}

export async function eventually(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const result = await check();
    if (result) return result;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
