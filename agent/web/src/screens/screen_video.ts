import type { Connection } from '../connection';
import { h } from '../ui';

// The PC's screen as live video: the agent offers a WebRTC connection over the paired channel, the
// page answers, and one VP8 track plays in a <video>. A tap clicks at that point of the PC's
// screen and a drag moves its pointer along. `ended` says why video stopped or never came, so the
// caller can fall back to pictures.

const FIRST_FRAME_MS = 20000; // no picture by then: the network will not carry one
const GATHER_MS = 1500; // the answer leaves with what was gathered by then
const DRAG_PX = 8; // a touch that moves further is a drag, not a tap
const POINT_SCALE = 65536; // the agent's unit: a point of the picture, 0..65535 each way

export class ScreenVideo {
  readonly element: HTMLVideoElement;
  private pc: RTCPeerConnection | null = null;
  private firstFrameTimer: number | undefined;
  private frames = 0;
  private ended: ((why: string) => void) | null = null;

  constructor(private readonly connection: Connection) {
    this.element = h('video', { class: 'mirror', muted: true, autoplay: true, playsinline: true, 'aria-label': 'PC screen video', 'data-testid': 'video', hidden: true });
    this.element.muted = true;
    connection.on('screen_video_offer', (reply) => void this.answer(String(reply.sdp)));
    connection.on('screen_video_state', (reply) => {
      if (reply.state === 'ended') this.fail(String(reply.reason ?? 'the PC ended the video'));
    });
    this.listenForPointer();
  }

  get running(): boolean {
    return this.pc !== null;
  }

  // Asks the agent for video; `ended` is called once if it stops or never comes.
  start(ended: (why: string) => void): boolean {
    this.close();
    if (typeof RTCPeerConnection === 'undefined') return false;
    if (!this.connection.send({ type: 'screen_video_start' })) return false;
    this.ended = ended;
    const pc = new RTCPeerConnection({ iceServers: this.connection.iceServers });
    this.pc = pc;
    pc.ontrack = (event) => {
      // Show each picture as soon as it is decoded: this is a remote control, not a film.
      const receiver = event.receiver as RTCRtpReceiver & { jitterBufferTarget?: number | null };
      if ('jitterBufferTarget' in receiver) receiver.jitterBufferTarget = 0;
      this.element.srcObject = new MediaStream([event.track]);
      void this.element.play().catch(() => undefined);
    };
    pc.onconnectionstatechange = () => {
      if (pc.connectionState === 'failed') this.fail('the video connection failed');
    };
    this.frames = 0;
    this.element.dataset.frames = '0';
    this.element.hidden = false; // a hidden video is not composited, so it reports no frames
    this.watchFrames(pc);
    this.firstFrameTimer = window.setTimeout(() => this.fail('no video arrived'), FIRST_FRAME_MS);
    return true;
  }

  stop(): void {
    if (this.pc) this.connection.send({ type: 'screen_video_stop' });
    this.close();
  }

  private close(): void {
    window.clearTimeout(this.firstFrameTimer);
    this.pc?.close();
    this.pc = null;
    this.ended = null;
    this.element.srcObject = null;
    this.element.hidden = true;
  }

  private fail(why: string): void {
    const ended = this.ended;
    if (!this.pc) return;
    this.stop();
    ended?.(why);
  }

  private async answer(sdp: string): Promise<void> {
    const pc = this.pc;
    if (!pc) return;
    try {
      await pc.setRemoteDescription({ type: 'offer', sdp });
      await pc.setLocalDescription();
      await gathered(pc);
      if (this.pc !== pc || !pc.localDescription) return;
      this.connection.send({ type: 'screen_video_answer', sdp: pc.localDescription.sdp });
    } catch (error) {
      if (this.pc === pc) this.fail(`the video could not be set up: ${String(error)}`);
    }
  }

  private watchFrames(pc: RTCPeerConnection): void {
    const video = this.element;
    const onFrame = () => {
      if (this.pc !== pc) return;
      if (this.frames === 0) window.clearTimeout(this.firstFrameTimer);
      this.frames += 1;
      video.dataset.frames = String(this.frames);
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  }

  // The point of the PC's picture under a place of the page; null outside the picture.
  private pointAt(clientX: number, clientY: number): { x: number; y: number } | null {
    const video = this.element;
    if (!video.videoWidth || !video.videoHeight) return null;
    const box = video.getBoundingClientRect();
    // The picture keeps its proportions inside the element (object-fit: contain).
    const scale = Math.min(box.width / video.videoWidth, box.height / video.videoHeight);
    const width = video.videoWidth * scale;
    const height = video.videoHeight * scale;
    const left = box.left + (box.width - width) / 2;
    const top = box.top + (box.height - height) / 2;
    const fx = (clientX - left) / width;
    const fy = (clientY - top) / height;
    if (fx < 0 || fx >= 1 || fy < 0 || fy >= 1) return null;
    return { x: Math.floor(fx * POINT_SCALE), y: Math.floor(fy * POINT_SCALE) };
  }

  private listenForPointer(): void {
    const video = this.element;
    let start: { x: number; y: number; id: number } | null = null;
    let dragging = false;
    let pending: { x: number; y: number } | null = null;
    const sendMove = () => {
      if (pending) this.connection.send({ type: 'screen_video_pointer', ...pending, click: false });
      pending = null;
    };
    video.addEventListener('pointerdown', (event) => {
      start = { x: event.clientX, y: event.clientY, id: event.pointerId };
      dragging = false;
      video.setPointerCapture(event.pointerId);
    });
    video.addEventListener('pointermove', (event) => {
      if (!start || event.pointerId !== start.id) return;
      if (!dragging && Math.hypot(event.clientX - start.x, event.clientY - start.y) < DRAG_PX) return;
      dragging = true;
      const point = this.pointAt(event.clientX, event.clientY);
      if (!point) return;
      // One move per displayed frame at most, the latest.
      if (!pending) requestAnimationFrame(sendMove);
      pending = point;
    });
    video.addEventListener('pointerup', (event) => {
      if (!start || event.pointerId !== start.id) return;
      start = null;
      if (dragging) return;
      const point = this.pointAt(event.clientX, event.clientY);
      if (point) this.connection.send({ type: 'screen_video_pointer', ...point, click: true });
    });
    video.addEventListener('pointercancel', () => {
      start = null;
    });
  }
}

// Resolves once the connection has gathered its candidates, or after GATHER_MS.
function gathered(pc: RTCPeerConnection): Promise<void> {
  if (pc.iceGatheringState === 'complete') return Promise.resolve();
  return new Promise((resolve) => {
    const timer = window.setTimeout(done, GATHER_MS);
    function done() {
      window.clearTimeout(timer);
      pc.removeEventListener('icegatheringstatechange', check);
      resolve();
    }
    function check() {
      if (pc.iceGatheringState === 'complete') done();
    }
    pc.addEventListener('icegatheringstatechange', check);
  });
}
