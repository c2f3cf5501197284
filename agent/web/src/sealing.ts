// Sealed frames, as the agent's lan/sealed_frames makes and opens them: ChaCha20-Poly1305 (IETF)
// under the direction's key, the nonce four zero bytes and the frame's number (big-endian), never
// sent; the plain text starts with the message's kind (0 text, 1 binary).
import { chacha20poly1305 } from '@noble/ciphers/chacha.js';

export type Kind = 'text' | 'binary';
export interface Opened {
  kind: Kind;
  bytes: Uint8Array;
}

function nonce(counter: number): Uint8Array {
  const out = new Uint8Array(12);
  new DataView(out.buffer).setBigUint64(4, BigInt(counter));
  return out;
}

export class FrameSealer {
  private next = 0;
  constructor(private readonly key: Uint8Array) {}

  seal(kind: Kind, bytes: Uint8Array): Uint8Array<ArrayBuffer> {
    const plain = new Uint8Array(bytes.length + 1);
    plain[0] = kind === 'text' ? 0 : 1;
    plain.set(bytes, 1);
    return chacha20poly1305(this.key, nonce(this.next++)).encrypt(plain) as Uint8Array<ArrayBuffer>;
  }
}

export class FrameOpener {
  private next = 0;
  private broken = false;
  constructor(private readonly key: Uint8Array) {}

  // Null when the frame is not the next one sealed under this key; nothing opens after that.
  open(frame: Uint8Array): Opened | null {
    if (this.broken) return null;
    try {
      const plain = chacha20poly1305(this.key, nonce(this.next)).decrypt(frame);
      if (plain.length < 1 || plain[0] > 1) throw new Error('unknown kind');
      this.next += 1;
      return { kind: plain[0] === 0 ? 'text' : 'binary', bytes: plain.subarray(1) };
    } catch {
      this.broken = true;
      return null;
    }
  }
}
