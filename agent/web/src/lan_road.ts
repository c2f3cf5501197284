// The LAN road: one WebSocket to the agent that served the page. Pairing first (CPace: the code
// itself never crosses the network), then every message sealed in one binary frame.
import { base64ToBytes, bytesToBase64 } from './bytes';
import { parse, type Link, type LinkEvents, type Road } from './connection';
import { PagePairing } from './page_pairing';
import { FrameOpener, FrameSealer } from './sealing';

const REFUSED = 'The PC rejected this pairing code. Check the code on the PC and try again.';

// One socket's pairing: what the page waits for next.
type Stage = 'share' | 'welcome' | 'refused' | 'paired';

export function lanRoad(url: string, code: string): Road {
  return { iceServers: [], carriesBytes: true, open: (events) => openLan(url, code, events) };
}

function openLan(url: string, code: string, events: LinkEvents): Link {
  const socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  const pairing = new PagePairing(code);
  let stage: Stage = 'share';
  let opener: FrameOpener | null = null;
  let sealer: FrameSealer | null = null;
  let over = false;
  const end = (refused: boolean) => {
    if (over) return;
    over = true;
    socket.close();
    if (refused) events.refused(REFUSED);
    else events.closed();
  };
  socket.onopen = () =>
    socket.send(JSON.stringify({ type: 'pake', sid: bytesToBase64(pairing.sid), share: bytesToBase64(pairing.share) }));
  socket.onmessage = (event) => {
    if (over) return;
    if (typeof event.data === 'string') {
      // Plain text only while pairing: the agent's answer, or its refusal.
      const reply = parse(event.data);
      if (stage === 'share' && reply?.type === 'pake') {
        const answer = pairing.answer(base64ToBytes(String(reply.share)), base64ToBytes(String(reply.confirm)));
        if (!answer) return end(true);
        socket.send(JSON.stringify({ type: 'pake_confirm', confirm: bytesToBase64(answer.confirm) }));
        // An agent that did not prove the same code is not trusted; it will refuse ours too.
        if (!answer.keys) {
          stage = 'refused';
          return;
        }
        opener = new FrameOpener(answer.keys.fromAgent);
        sealer = new FrameSealer(answer.keys.toAgent);
        stage = 'welcome';
      } else {
        end(stage !== 'paired'); // nothing unsealed may come after pairing
      }
      return;
    }
    const opened = opener?.open(new Uint8Array(event.data as ArrayBuffer));
    if (!opened || (opened.kind === 'binary' && stage !== 'paired')) return end(false);
    if (opened.kind === 'binary') return events.bytes(opened.bytes);
    const text = new TextDecoder().decode(opened.bytes);
    if (stage === 'welcome') {
      const reply = parse(text);
      if (reply?.type !== 'auth_result' || reply.success !== true) return end(true);
      stage = 'paired';
      return events.ready();
    }
    events.text(text);
  };
  socket.onclose = () => end(stage === 'refused');
  return {
    sendText: (text) => sealer && socket.send(sealer.seal('text', new TextEncoder().encode(text))),
    sendBytes: (bytes) => sealer && socket.send(sealer.seal('binary', bytes)),
    get buffered() {
      return socket.bufferedAmount;
    },
    close: () => {
      over = true;
      socket.close();
    },
  };
}
