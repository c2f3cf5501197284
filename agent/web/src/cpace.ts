// CPace (draft-irtf-cfrg-cpace-21), the CPACE-RISTR255-SHA512 suite, initiator-responder setting:
// the functions both sides compute. The agent computes the same with libsodium.
import { ristretto255, ristretto255_hasher } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';

const DSI = new TextEncoder().encode('CPaceRistretto255');
const HASH_BLOCK = 128; // SHA-512's input block
const Point = ristretto255.Point;

export function concat(...parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The length as LEB128, then the bytes.
export function prependLen(data: Uint8Array): Uint8Array {
  const length: number[] = [];
  let n = data.length;
  do {
    let byte = n & 0x7f;
    n = Math.floor(n / 128);
    if (n !== 0) byte |= 0x80;
    length.push(byte);
  } while (n !== 0);
  return concat(Uint8Array.from(length), data);
}

export function lvCat(...parts: Uint8Array[]): Uint8Array {
  return concat(...parts.map(prependLen));
}

export function generatorString(prs: Uint8Array, ci: Uint8Array, sid: Uint8Array): Uint8Array {
  const used = prependLen(prs).length + prependLen(DSI).length + 1;
  return lvCat(DSI, prs, new Uint8Array(Math.max(0, HASH_BLOCK - used)), ci, sid);
}

// The encoded generator: element derivation of SHA-512(generator_string).
export function generator(prs: Uint8Array, ci: Uint8Array, sid: Uint8Array): Uint8Array {
  return ristretto255_hasher.deriveToCurve!(sha512(generatorString(prs, ci, sid))).toBytes();
}

function scalarFromBytes(bytes: Uint8Array): bigint {
  let n = 0n;
  for (let i = bytes.length - 1; i >= 0; i--) n = (n << 8n) | BigInt(bytes[i]);
  return n % Point.Fn.ORDER;
}

// A fresh secret scalar, 32 bytes little-endian: 64 random bytes reduced, never zero.
export function randomScalar(): Uint8Array {
  for (;;) {
    const n = scalarFromBytes(crypto.getRandomValues(new Uint8Array(64)));
    if (n !== 0n) return Point.Fn.toBytes(n);
  }
}

// scalar * point; null when the point does not decode or the product is the identity.
export function scalarMult(scalar: Uint8Array, point: Uint8Array): Uint8Array | null {
  const n = scalarFromBytes(scalar);
  if (n === 0n || point.length !== 32) return null;
  let decoded;
  try {
    decoded = Point.fromBytes(point);
  } catch {
    return null;
  }
  const product = decoded.multiply(n);
  return product.is0() ? null : product.toBytes();
}

// transcript_ir(Ya, ADa, Yb, ADb)
export function transcript(ya: Uint8Array, adA: Uint8Array, yb: Uint8Array, adB: Uint8Array): Uint8Array {
  return concat(lvCat(ya, adA), lvCat(yb, adB));
}

// ISK = SHA-512(lv_cat(G.DSI || "_ISK", sid, K) || transcript)
export function intermediateKey(sid: Uint8Array, k: Uint8Array, transcriptBytes: Uint8Array): Uint8Array {
  return sha512(concat(lvCat(concat(DSI, new TextEncoder().encode('_ISK')), sid, k), transcriptBytes));
}
