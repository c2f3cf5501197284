// The page's side of pairing with the agent: CPace with the pairing code (the page as initiator),
// key confirmation both ways, one key per direction for the sealed frames. The agent's
// lan/page_pairing is the other side:
//   page:  {"type":"pake","sid":b64(16 random bytes),"share":b64(Ya)}
//   agent: {"type":"pake","share":b64(Yb),"confirm":b64(Tb)}
//   page:  {"type":"pake_confirm","confirm":b64(Ta)}
import { hkdf } from '@noble/hashes/hkdf.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { concat, generator, intermediateKey, prependLen, randomScalar, scalarMult, transcript } from './cpace';

const text = (s: string): Uint8Array => new TextEncoder().encode(s);
const CHANNEL = text('quorbit lan');
const PAGE_ROLE = text('page');
const AGENT_ROLE = text('agent');

export function confirmation(sid: Uint8Array, isk: Uint8Array, share: Uint8Array, role: Uint8Array): Uint8Array {
  const macKey = sha512(concat(text('CPaceMac'), sid, isk));
  return hmac(sha512, macKey, concat(prependLen(share), prependLen(role)));
}

export function directionKey(sid: Uint8Array, isk: Uint8Array, label: string): Uint8Array {
  return hkdf(sha512, isk, sid, text(label), 32);
}

export interface SealKeys {
  toAgent: Uint8Array;
  fromAgent: Uint8Array;
}

// What the page learns from the agent's answer: its own confirmation to send, and the keys when
// the agent proved the same code (null when it did not).
export interface PairingAnswer {
  confirm: Uint8Array;
  keys: SealKeys | null;
}

function equal(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}

export class PagePairing {
  readonly sid = crypto.getRandomValues(new Uint8Array(16));
  private readonly scalar = randomScalar();
  readonly share: Uint8Array;

  constructor(code: string) {
    const share = scalarMult(this.scalar, generator(text(code), CHANNEL, this.sid));
    if (!share) throw new Error('no share from the generator');
    this.share = share;
  }

  // The agent's share and confirmation; null when the share is no valid point.
  answer(agentShare: Uint8Array, agentConfirm: Uint8Array): PairingAnswer | null {
    const k = scalarMult(this.scalar, agentShare);
    if (!k) return null;
    const isk = intermediateKey(this.sid, k, transcript(this.share, PAGE_ROLE, agentShare, AGENT_ROLE));
    const confirm = confirmation(this.sid, isk, this.share, PAGE_ROLE);
    const proved = equal(agentConfirm, confirmation(this.sid, isk, agentShare, AGENT_ROLE));
    return {
      confirm,
      keys: proved
        ? { toAgent: directionKey(this.sid, isk, 'quorbit page to agent'), fromAgent: directionKey(this.sid, isk, 'quorbit agent to page') }
        : null,
    };
  }
}
