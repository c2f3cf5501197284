// The page's one command path to the agent, whatever road carries it: JSON commands out, replies
// and file bytes in. A road (the LAN's sealed WebSocket, or WebRTC through the server) opens one
// link at a time; after a drop the connection opens another, slower each time, until it gets
// through or the road says the agent will not have this page.
export type Reply = { type: string; [key: string]: unknown };
export type ConnectionState = 'idle' | 'connecting' | 'paired' | 'reconnecting' | 'rejected';
type Listener = (reply: Reply) => void;

const RETRY_DELAYS_MS = [500, 1000, 2000, 4000, 8000];

// What one link reports; after `refused` or `closed` it reports nothing more.
export interface LinkEvents {
  ready(): void; // commands may flow
  text(text: string): void;
  bytes(bytes: Uint8Array): void;
  refused(why: string): void; // not worth trying again
  closed(): void; // dropped: worth trying again
}

export interface Link {
  sendText(text: string): void;
  sendBytes(bytes: Uint8Array): void;
  readonly buffered: number; // bytes queued in the browser, not yet on the network
  close(): void;
}

export interface Road {
  open(events: LinkEvents): Link;
  // Whether binary messages are the page's own (file pieces) or, as on a data channel, the
  // agent's replies like any other: then files travel as base64 in JSON.
  readonly carriesBytes: boolean;
  // The ICE servers a further WebRTC connection (the screen video) should use.
  readonly iceServers: RTCIceServer[];
}

export class Connection {
  state: ConnectionState = 'idle';
  // Why the road refused, once the state is 'rejected'.
  refusal = '';
  private road: Road | null = null;
  private link: Link | null = null;
  private attempt = 0;
  private retryTimer: number | undefined;
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly stateListeners = new Set<(state: ConnectionState) => void>();
  private readonly bytesListeners = new Set<(bytes: Uint8Array) => void>();
  // Commands whose answer a screen waits for, oldest first.
  private readonly asked: Array<{ type: string; settle: (reply: Reply) => void }> = [];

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

  get iceServers(): RTCIceServer[] {
    return this.road?.iceServers ?? [];
  }

  get carriesBytes(): boolean {
    return this.road?.carriesBytes ?? false;
  }

  connect(road: Road): void {
    this.road = road;
    this.attempt = 0;
    this.open(false);
  }

  // Ends the connection for good (the person chose another PC or signed out).
  disconnect(): void {
    window.clearTimeout(this.retryTimer);
    const link = this.link;
    this.link = null;
    this.road = null;
    link?.close();
    this.setState('idle');
  }

  // Sends one command; false when there is no paired connection to carry it.
  send(command: Record<string, unknown>): boolean {
    if (this.state !== 'paired' || !this.link) return false;
    this.link.sendText(JSON.stringify(command));
    return true;
  }

  // Sends one binary message (a piece of a file after its file_put); false when not paired.
  sendBytes(bytes: Uint8Array): boolean {
    if (this.state !== 'paired' || !this.link) return false;
    this.link.sendBytes(bytes);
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
    return this.link?.buffered ?? 0;
  }

  private setState(state: ConnectionState): void {
    this.state = state;
    for (const listener of this.stateListeners) listener(state);
  }

  private open(again: boolean): void {
    window.clearTimeout(this.retryTimer);
    const road = this.road;
    if (!road) return;
    this.link?.close();
    this.link = null;
    this.asked.length = 0;
    this.setState(again ? 'reconnecting' : 'connecting');
    const current = () => this.link === link;
    const link: Link = road.open({
      ready: () => {
        if (!current()) return;
        this.attempt = 0;
        this.setState('paired');
      },
      text: (text) => {
        const reply = current() ? parse(text) : null;
        if (reply) this.dispatch(reply);
      },
      bytes: (bytes) => {
        if (!current()) return;
        for (const listener of this.bytesListeners) listener(bytes);
      },
      refused: (why) => {
        if (!current()) return;
        this.link = null;
        this.refusal = why;
        this.setState('rejected');
      },
      closed: () => {
        if (!current()) return;
        this.link = null;
        // A drop after pairing, or a connection that never got through: try again, slower each time.
        const delay = RETRY_DELAYS_MS[Math.min(this.attempt, RETRY_DELAYS_MS.length - 1)];
        this.attempt += 1;
        this.setState('reconnecting');
        this.retryTimer = window.setTimeout(() => this.open(true), delay);
      },
    });
    this.link = link;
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

export function parse(text: string): Reply | null {
  try {
    const reply = JSON.parse(text) as Reply;
    return reply && typeof reply === 'object' ? reply : null;
  } catch {
    return null;
  }
}
