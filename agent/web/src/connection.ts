// The one WebSocket to the agent: pairing first, then JSON commands and replies. After a drop it
// pairs again with the same code until it succeeds or the agent refuses the code.

export type Reply = { type: string; [key: string]: unknown };
export type ConnectionState = 'idle' | 'connecting' | 'paired' | 'reconnecting' | 'rejected';
type Listener = (reply: Reply) => void;

const RETRY_DELAYS_MS = [500, 1000, 2000, 4000, 8000];

export class Connection {
  state: ConnectionState = 'idle';
  private socket: WebSocket | null = null;
  private code = '';
  private attempt = 0;
  private retryTimer: number | undefined;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly stateListeners = new Set<(state: ConnectionState) => void>();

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
    if (this.state !== 'paired' || !this.socket) return false;
    this.socket.send(JSON.stringify(command));
    return true;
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
    this.setState(again ? 'reconnecting' : 'connecting');
    const socket = new WebSocket(this.url);
    this.socket = socket;
    let answered = false;
    socket.onopen = () => socket.send(JSON.stringify({ type: 'auth', code: this.code }));
    socket.onmessage = (event) => {
      if (typeof event.data !== 'string') return;
      let reply: Reply;
      try {
        reply = JSON.parse(event.data) as Reply;
      } catch {
        return;
      }
      if (!answered) {
        answered = true;
        if (reply.type === 'auth_result' && reply.success === true) {
          this.attempt = 0;
          this.setState('paired');
        } else {
          this.socket = null;
          socket.close();
          this.setState('rejected');
        }
        return;
      }
      this.dispatch(reply);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      this.socket = null;
      // A drop after pairing, or a connection that never got through: try again, slower each time.
      const delay = RETRY_DELAYS_MS[Math.min(this.attempt, RETRY_DELAYS_MS.length - 1)];
      this.attempt += 1;
      this.setState('reconnecting');
      this.retryTimer = window.setTimeout(() => this.open(true), delay);
    };
  }

  private dispatch(reply: Reply): void {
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

export function base64ToBytes(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

// Six hex characters, any case, blanks around them ignored; null when the text is no code.
export function normaliseCode(text: string): string | null {
  const code = text.trim().toUpperCase();
  return /^[0-9A-F]{6}$/.test(code) ? code : null;
}
