// The page's pairing and sealing code in Node, against the CPace draft's vectors
// (draft-irtf-cfrg-cpace-21, ristretto255 and SHA-512) and the sealed frames the agent's unit tests
// open too.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import * as esbuild from 'esbuild';

const bundle = await esbuild.build({
  stdin: {
    contents: `export * from './src/cpace'; export * from './src/sealing'; export * from './src/page_pairing';`,
    resolveDir: process.cwd(),
    loader: 'ts',
  },
  bundle: true,
  format: 'esm',
  platform: 'neutral',
  write: false,
  logLevel: 'warning',
});
const lib = await import(`data:text/javascript;base64,${Buffer.from(bundle.outputFiles[0].contents).toString('base64')}`);

const hex = (text) => Uint8Array.from(Buffer.from(text, 'hex'));
const toHex = (bytes) => Buffer.from(bytes).toString('hex');
const PRS = new TextEncoder().encode('Password');
const CI = hex('0b415f696e69746961746f720b425f726573706f6e646572');
const SID = hex('7e4b4791d6a8ef019b936c79fb7f2c57');
const YA = hex('da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08');
const YB = hex('d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d');

describe('CPace', () => {
  test('the string functions match the draft', () => {
    assert.equal(toHex(lib.prependLen(new Uint8Array())), '00');
    assert.equal(toHex(lib.prependLen(new TextEncoder().encode('1234'))), '0431323334');
    assert.equal(toHex(lib.prependLen(Uint8Array.from({ length: 128 }, (_, i) => i))).slice(0, 8), '80010001');
    const enc = (s) => new TextEncoder().encode(s);
    assert.equal(toHex(lib.transcript(enc('123'), enc('PartyA'), enc('234'), enc('PartyB'))),
      '03313233065061727479410332333406506172747942');
    assert.equal(toHex(lib.generatorString(PRS, CI, SID)),
      '11435061636552697374726574746f3235350850617373776f726464' + '0'.repeat(200) +
      '180b415f696e69746961746f720b425f726573706f6e646572107e4b4791d6a8ef019b936c79fb7f2c57');
  });

  test('a run matches the draft vectors', () => {
    const g = lib.generator(PRS, CI, SID);
    assert.equal(toHex(g), '222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56');
    const ya = lib.scalarMult(YA, g);
    const yb = lib.scalarMult(YB, g);
    assert.equal(toHex(ya), 'd6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157');
    assert.equal(toHex(yb), '3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258');
    const k = lib.scalarMult(YA, yb);
    assert.equal(toHex(k), '80b69a8a76457ab6a4d7f887a4bf6b55a2f80ac19c333f917a05fc9887c8b40f');
    assert.equal(toHex(lib.scalarMult(YB, ya)), toHex(k));
    const enc = (s) => new TextEncoder().encode(s);
    assert.equal(toHex(lib.intermediateKey(SID, k, lib.transcript(ya, enc('ADa'), yb, enc('ADb')))),
      'b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd' +
      '2b38950a39dfd5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447');
  });

  test('scalar_mult_vfy refuses what the draft refuses', () => {
    const s = hex('7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05');
    assert.equal(toHex(lib.scalarMult(s, hex('2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c'))),
      '7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e');
    assert.equal(lib.scalarMult(s, hex('2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c')), null);
    assert.equal(lib.scalarMult(s, new Uint8Array(32)), null);
  });
});

// The same frames are in the agent's unit tests (SealedFrames), on Linux and under Wine.
const KEY = Uint8Array.from({ length: 32 }, (_, i) => i);
const FRAMES = [
  ['text', '{"type":"os"}', '18c36045d496c3f3294333128d3e02e242aec1b73dcdb1896136a553d17b'],
  ['binary', '\u0000\u00ff', '685c83c15ae67939e42568d163bea945b1527d'],
];

describe('sealed frames', () => {
  test('frames are sealed under counter nonces as the agent opens them', () => {
    const sealer = new lib.FrameSealer(KEY);
    for (const [kind, text, expected] of FRAMES) {
      assert.equal(toHex(sealer.seal(kind, Buffer.from(text, 'latin1'))), expected);
    }
  });

  test('a replayed, reordered, cut or altered frame does not open, nor anything after it', () => {
    const sealer = new lib.FrameSealer(KEY);
    const frames = [0, 1, 2].map((i) => sealer.seal('text', new TextEncoder().encode(`message ${i}`)));
    const altered = Uint8Array.from(frames[1]);
    altered[3] ^= 1;
    const cases = [
      ['replayed', [frames[0], frames[0]]],
      ['reordered', [frames[1], frames[0]]],
      ['cut', [frames[0], frames[2]]],
      ['altered', [frames[0], altered]],
      ['shortened', [frames[0], frames[1].subarray(0, 10)]],
    ];
    for (const [name, sequence] of cases) {
      const opener = new lib.FrameOpener(KEY);
      const results = sequence.map((frame) => opener.open(frame));
      assert.equal(results.at(-1), null, name);
      assert.equal(opener.open(frames[2]), null, `${name}: nothing opens after`);
    }
    const opener = new lib.FrameOpener(KEY);
    assert.deepEqual(frames.map((f) => new TextDecoder().decode(opener.open(f).bytes)), ['message 0', 'message 1', 'message 2']);
  });
});
