// The live screen in Debian's Chromium against the real agent, side by side in one run:
//  - glass to glass: a colour painted on the X screen (an X window refilled 30 times a second)
//    until it shows in the page, as WebRTC video (decoded frames, requestVideoFrameCallback) and
//    as the JPEG mirror at 10 fps (pictures drawn on the canvas);
//  - the agent's whole CPU time per video frame during that motion, beside ffmpeg grabbing the
//    same screen with x11grab and encoding VP8 with libvpx's real-time settings;
//  - a still screen: frames decoded and the agent's CPU over a few seconds.
// Environment: QUORBIT_AGENT, QUORBIT_X_TEST_WINDOW, DISPLAY (scripts/test-env).
import { execFile, execFileSync } from 'node:child_process';
import { promisify } from 'node:util';
import { readFileSync } from 'node:fs';
import { BASE, phonePage, recordingWindow, startAgent, startBrowser } from '../tests/harness.mjs';

const execFileAsync = promisify(execFile);
const PAINT_MS = 1000 / 30;
const SECONDS = 20;
const SPOT = { x: 200, y: 150 }; // inside the painted window, in screen pixels
// 27 colours three levels apart on each channel: lossy frames still name theirs.
const PALETTE = [];
for (const r of [0, 128, 255]) for (const g of [0, 128, 255]) for (const b of [0, 128, 255]) PALETTE.push([r, g, b]);
const hex = (c) => c.map((v) => v.toString(16).padStart(2, '0')).join('');
const nearest = (rgb) => {
  let best = 0;
  let bestDistance = Infinity;
  PALETTE.forEach((c, i) => {
    const d = Math.abs(c[0] - rgb[0]) + Math.abs(c[1] - rgb[1]) + Math.abs(c[2] - rgb[2]);
    if (d < bestDistance) [best, bestDistance] = [i, d];
  });
  return best;
};
const now = () => performance.timeOrigin + performance.now();
const ticks = () => Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / ticks();
};
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

// Paints a new colour every PAINT_MS for `seconds`; returns the paints as [time, colour index].
async function paintSteadily(window, seconds) {
  const paints = [];
  let index = 0;
  const end = now() + seconds * 1000;
  while (now() < end) {
    index = (index + 1 + Math.floor(Math.random() * 3)) % PALETTE.length;  // never the same twice
    window.paint(hex(PALETTE[index]));
    paints.push([now(), index]);
    await new Promise((r) => setTimeout(r, PAINT_MS));
  }
  return paints;
}

// Glass to glass: each colour seen first in the page, against its latest paint before that.
function latencies(paints, seen) {
  const result = [];
  let last = -1;
  for (const [time, r, g, b] of seen) {
    const index = nearest([r, g, b]);
    if (index === last) continue;
    last = index;
    const paint = paints.filter(([t, i]) => i === index && t <= time).pop();
    if (paint) result.push(time - paint[0]);
  }
  return result.sort((a, b) => a - b);
}

function report(name, values, extra = '') {
  if (!values.length) return console.log(`${name}: no changes seen`);
  console.log(`${name}: glass to glass p50 ${percentile(values, 50).toFixed(0)} ms, p99 ${percentile(values, 99).toFixed(0)} ms over ${values.length} changes${extra}`);
}

// Records, in the page, the colour at the spot of every frame shown: video frames or pictures.
async function watch(page, mode) {
  await page.evaluate(({ mode, spot }) => {
    window.seenColours = [];
    const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    const record = (source, x, y) => {
      probe.drawImage(source, x, y, 1, 1, 0, 0, 1, 1);
      const d = probe.getImageData(0, 0, 1, 1).data;
      window.seenColours.push([performance.timeOrigin + performance.now(), d[0], d[1], d[2]]);
    };
    if (mode === 'video') {
      const video = document.querySelector('[data-testid=video]');
      const onFrame = () => {
        record(video, spot.x, spot.y);
        video.requestVideoFrameCallback(onFrame);
      };
      video.requestVideoFrameCallback(onFrame);
    } else {
      const canvas = document.querySelector('[data-testid=mirror]');
      new MutationObserver(() => record(canvas, (spot.x * canvas.width) / 1920, (spot.y * canvas.height) / 1080))
        .observe(canvas, { attributes: true, attributeFilter: ['data-frames'] });
    }
  }, { mode, spot: SPOT });
}

async function openScreen(browser, agent, withVideo) {
  const session = await phonePage(browser);
  if (!withVideo) await session.page.addInitScript(() => delete window.RTCPeerConnection);
  await session.page.goto(`${BASE}/app/#${agent.code}`);
  await session.page.getByTestId('status').filter({ hasText: 'Connected' }).waitFor();
  await session.page.locator('nav button[data-screen="screen"]').click();
  await session.page.getByLabel('Frame rate').selectOption('10');
  await session.page.getByRole('button', { name: 'Start' }).click();
  await session.page.getByTestId('screen-mode').filter({ hasText: withVideo ? 'Video' : 'Pictures' }).waitFor();
  return session;
}

// ffmpeg's CPU seconds per frame grabbing and encoding VP8 while the window keeps changing: two
// runs of different lengths, so its start-up cancels out.
async function ffmpegPerFrame(window, size) {
  const run = async (frames) => {
    const painting = paintSteadily(window, frames / 30 + 1);
    const script = `TIMEFORMAT='%U %S'; { time ffmpeg -loglevel error -nostdin -f x11grab -framerate 30 -draw_mouse 1 -video_size ${size} -i "$DISPLAY" -frames:v ${frames} -c:v libvpx -deadline realtime -cpu-used 8 -b:v 2500k -f null - >/dev/null; } 2>&1`;
    const { stdout } = await execFileAsync('bash', ['-c', script], { encoding: 'utf8' });
    await painting;
    const [user, system] = stdout.trim().split('\n').pop().split(' ').map(Number);
    return user + system;
  };
  const short = await run(60);
  const long = await run(210);
  return (long - short) / 150;
}

const agent = await startAgent();
const browser = await startBrowser();
const window = await recordingWindow('Video bench', '--paint');
try {
  const size = execFileSync('xdpyinfo', { encoding: 'utf8' }).match(/dimensions:\s+(\d+x\d+)/)[1];
  console.log(`screen ${size}, colour changes at 30 fps for ${SECONDS} s each`);

  // Video: glass to glass and the agent's CPU per frame.
  const video = await openScreen(browser, agent, true);
  await video.page.waitForFunction(() => Number(document.querySelector('[data-testid=video]')?.dataset.frames) >= 1);
  await watch(video.page, 'video');
  const framesNow = async () => Number(await video.page.getByTestId('video').getAttribute('data-frames'));
  const cpuBefore = cpuSeconds(agent.pid);
  const framesBefore = await framesNow();
  const paints = await paintSteadily(window, SECONDS);
  const cpuAfter = cpuSeconds(agent.pid);
  const frames = (await framesNow()) - framesBefore;
  const seen = await video.page.evaluate(() => window.seenColours);
  const oursPerFrame = (cpuAfter - cpuBefore) / frames;
  report('video (WebRTC, VP8)', latencies(paints, seen), `; ${(frames / SECONDS).toFixed(1)} frames/s decoded`);

  // Idle: nothing changes, nothing is sent, the agent sleeps (once the last frames are through).
  await new Promise((r) => setTimeout(r, 2000));
  const idleFrames = await framesNow();
  const idleCpu = cpuSeconds(agent.pid);
  await new Promise((r) => setTimeout(r, 5000));
  console.log(`still screen for 5 s: ${(await framesNow()) - idleFrames} frames decoded, agent CPU ${((cpuSeconds(agent.pid) - idleCpu) * 1000).toFixed(0)} ms`);
  await video.page.getByRole('button', { name: 'Stop' }).click();
  await video.context.close();

  // The JPEG mirror at 10 fps, the same motion.
  const pictures = await openScreen(browser, agent, false);
  await pictures.page.waitForFunction(() => Number(document.querySelector('[data-testid=mirror]')?.dataset.frames) >= 1);
  await watch(pictures.page, 'pictures');
  const picturePaints = await paintSteadily(window, SECONDS);
  const pictureSeen = await pictures.page.evaluate(() => window.seenColours);
  report('JPEG mirror at 10 fps', latencies(picturePaints, pictureSeen), `; ${(pictureSeen.length / SECONDS).toFixed(1)} pictures/s drawn`);
  await pictures.page.getByRole('button', { name: 'Stop' }).click();
  await pictures.context.close();

  const theirs = await ffmpegPerFrame(window, size);
  console.log(`CPU per frame: agent ${(oursPerFrame * 1000).toFixed(2)} ms (capture, encode, send: the whole process), ffmpeg x11grab + libvpx realtime cpu-used 8 ${(theirs * 1000).toFixed(2)} ms (start-up excluded); ours ${(oursPerFrame / theirs).toFixed(2)}x`);
} finally {
  window.stop();
  await browser.close();
  await agent.stop();
}
