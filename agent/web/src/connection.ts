// The one WebSocket to the agent: pairing first (CPace: the code itself never crosses the
// network), then JSON commands and replies, each sealed in one binary frame. After a drop it pairs
// again with the same code until it succeeds or the agent refuses the code.
import { base64ToBytes, bytesToBase64 } from './bytes';
import { PagePairing } from './page_pairing';
import { FrameOpener, FrameSealer } from './sealing';

export type Reply = { type: string; [key: string]: unknown };
export type ConnectionState = 'idle' | 'connecting' | 'paired' | 'reconnecting' | 'rejected';
type Listener = (reply: Reply) => void;

const RETRY_DELAYS_MS = [500, 1000, 2000, 4000, 8000];

// One socket's pairing: what the page waits for next.
type Stage = 'share' | 'welcome' | 'refused' | 'paired';

export class Connection {
  state: ConnectionState = 'idle';
  private socket: WebSocket | null = null;
  private sealer: FrameSealer | null = null;
  private code = '';
  private attempt = 0;
  private retryTimer: number | undefined;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly stateListeners = new Set<(state: ConnectionState) => void>();
  private readonly bytesListeners = new Set<(bytes: Uint8Array) => void>();
  // Commands whose answer a screen waits for, oldest first.
  private readonly asked: Array<{ type: string; settle: (reply: Reply) => void }> = [];

  constructor(private readonly url: string) {}

  on(type: string, listener: Listener): () => void {
    let set = this.listeners.get(type);
    if (!set) {
      set = new Set();
      this.listeners.set(type, set);
    }
    set.add(listener);
    return () => set?.delete(listener);
  }

  // Binary messages: the pieces of a file the agent sends after its file_begin.
  onBytes(listener: (bytes: Uint8Array) => void): () => void {
    this.bytesListeners.add(listener);
    return () => this.bytesListeners.delete(listener);
  }

  onState(listener: (state: ConnectionState) => void): void {
    this.stateListeners.add(listener);
  }

  pair(code: string): void {
    this.code = code;
    this.attempt = 0;
    this.open(false);
  }

  // Sends one command; false when there is no paired connection to carry it.
  send(command: Record<string, unknown>): boolean {
    if (this.state !== 'paired' || !this.socket || !this.sealer) return false;
    this.socket.send(this.sealer.seal('text', new TextEncoder().encode(JSON.stringify(command))));
    return true;
  }

  // Sends one binary message (a piece of a file after its file_put); false when not paired.
  sendBytes(bytes: Uint8Array): boolean {
    if (this.state !== 'paired' || !this.socket || !this.sealer) return false;
    this.socket.send(this.sealer.seal('binary', bytes));
    return true;
  }

  // Sends a command answered by one reply of `type`, or by an error: the error is the caller's
  // to show (the promise resolves with it), not a notice. Null when not sent. The agent answers a
  // phone's commands in order, so an error is the oldest waiting command's.
  ask(command: Record<string, unknown>, type: string): Promise<Reply> | null {
    if (!this.send(command)) return null;
    return new Promise((settle) => this.asked.push({ type, settle }));
  }

  // Bytes queued in the browser and not yet handed to the network: uploads pace themselves on it.
  get buffered(): number {
    return this.socket?.bufferedAmount ?? 0;
  }

  private setState(state: ConnectionState): void {
    this.state = state;
    for (const listener of this.stateListeners) listener(state);
  }

  private open(again: boolean): void {
    window.clearTimeout(this.retryTimer);
    this.socket?.close();
    this.sealer = null;
    this.asked.length = 0;
    this.setState(again ? 'reconnecting' : 'connecting');
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    const pairing = new PagePairing(this.code);
    let stage: Stage = 'share';
    let opener: FrameOpener | null = null;
    let sealer: FrameSealer | null = null;
    const refuse = () => {
      this.socket = null;
      this.sealer = null;
      socket.close();
      this.setState('rejected');
    };
    socket.onopen = () =>
      socket.send(JSON.stringify({ type: 'pake', sid: bytesToBase64(pairing.sid), share: bytesToBase64(pairing.share) }));
    socket.onmessage = (event) => {
      if (this.socket !== socket) return;
      if (typeof event.data === 'string') {
        // Plain text only while pairing: the agent's answer, or its refusal.
        const reply = parse(event.data);
        if (stage === 'share' && reply?.type === 'pake') {
          const answer = pairing.answer(base64ToBytes(String(reply.share)), base64ToBytes(String(reply.confirm)));
          if (!answer) return refuse();
          socket.send(JSON.stringify({ type: 'pake_confirm', confirm: bytesToBase64(answer.confirm) }));
          // An agent that did not prove the same code is not trusted; it will refuse ours too.
          if (!answer.keys) {
            stage = 'refused';
            return;
          }
          opener = new FrameOpener(answer.keys.fromAgent);
          sealer = new FrameSealer(answer.keys.toAgent);
          stage = 'welcome';
        } else if (stage !== 'paired') {
          refuse();
        } else {
          socket.close(); // nothing unsealed may come after pairing
        }
        return;
      }
      const opened = opener?.open(new Uint8Array(event.data as ArrayBuffer));
      if (!opened || (opened.kind === 'binary' && stage !== 'paired')) {
        socket.close();
        return;
      }
      if (opened.kind === 'binary') {
        for (const listener of this.bytesListeners) listener(opened.bytes);
        return;
      }
      const reply = parse(new TextDecoder().decode(opened.bytes));
      if (!reply) return;
      if (stage === 'welcome') {
        if (reply.type !== 'auth_result' || reply.success !== true) return refuse();
        stage = 'paired';
        this.sealer = sealer;
        this.attempt = 0;
        this.setState('paired');
        return;
      }
      this.dispatch(reply);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      if (stage === 'refused') return refuse();
      this.socket = null;
      this.sealer = null;
      // A drop after pairing, or a connection that never got through: try again, slower each time.
      const delay = RETRY_DELAYS_MS[Math.min(this.attempt, RETRY_DELAYS_MS.length - 1)];
      this.attempt += 1;
      this.setState('reconnecting');
      this.retryTimer = window.setTimeout(() => this.open(true), delay);
    };
  }

  private dispatch(reply: Reply): void {
    const waiting = this.asked.findIndex((a) => a.type === reply.type || reply.type === 'error');
    if (waiting >= 0) {
      const [{ settle }] = this.asked.splice(waiting, 1);
      settle(reply);
      if (reply.type === 'error') return;
    }
    for (const listener of this.listeners.get(reply.type) ?? []) listener(reply);
    for (const listener of this.listeners.get('*') ?? []) listener(reply);
  }
}

// Collects the pieces of one chunked reply series (index from 0, total pieces) into one text.
export class Pieces {
  private parts: string[] = [];
  private count = 0;

  // Returns the joined text when the last missing piece arrived, else null.
  add(chunk: string, index: number, total: number): string | null {
    if (index === 0 || this.parts.length !== total) {
      this.parts = new Array<string>(total);
      this.count = 0;
    }
    if (index < 0 || index >= total) return null;
    if (this.parts[index] === undefined) this.count += 1;
    this.parts[index] = chunk;
    if (this.count < total) return null;
    const whole = this.parts.join('');
    this.parts = [];
    this.count = 0;
    return whole;
  }

  progress(): number {
    return this.parts.length ? this.count / this.parts.length : 0;
  }
}

// Six hex characters, any case, blanks around them ignored; null when the text is no code.
export function normaliseCode(text: string): string | null {
  const code = text.trim().toUpperCase();
  return /^[0-9A-F]{6}$/.test(code) ? code : null;
}

function parse(text: string): Reply | null {
  try {
    const reply = JSON.parse(text) as Reply;
    return reply && typeof reply === 'object' ? reply : null;
  } catch {
    return null;
  }
}
