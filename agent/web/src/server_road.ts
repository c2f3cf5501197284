// The road from anywhere: WebRTC to the agent through the server that served the page. The
// server's signaling socket carries the offer, the answer and the candidates and names the ICE
// servers (TURN credentials included); the commands then run over the data channel the page
// opens, encrypted by DTLS from the page to the agent, never seen by the server.
import { parse, type Link, type LinkEvents, type Road } from './connection';

const UNKNOWN = 'The server knows no PC for this, or the PC is not online.';
const UNREACHABLE = 'The PC could not be reached from this network.';
const CHANNEL_MS = 30000; // from the server's "ready" to an open channel: ICE and DTLS included
const MAX_ICE_SERVERS = 8;

// Where the signaling socket of this page's server is, for a device of the signed-in account or
// for a pairing code.
export function signalingUrl(target: { deviceId: string; token: string } | { code: string }): string {
  const query = new URLSearchParams('code' in target
    ? { pairing_code: target.code, name: 'Browser' }
    : { device_id: target.deviceId, token: target.token, name: 'Browser' });
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${location.host}/ws/phone?${query.toString()}`;
}

export function serverRoad(url: string): Road {
  const road = {
    iceServers: [] as RTCIceServer[],
    carriesBytes: false,
    reached: false, // once a channel opened, a failed attempt is a drop to retry, not a refusal
    open: (events: LinkEvents): Link => openServer(url, road, events),
  };
  return road;
}

function openServer(url: string, road: { iceServers: RTCIceServer[]; reached: boolean }, events: LinkEvents): Link {
  const socket = new WebSocket(url);
  let pc: RTCPeerConnection | null = null;
  let channel: RTCDataChannel | null = null;
  let timer: number | undefined;
  let over = false;
  const end = (why: string) => {
    if (over) return;
    over = true;
    window.clearTimeout(timer);
    socket.close();
    pc?.close();
    if (road.reached) events.closed();
    else events.refused(why);
  };
  const signal = (message: Record<string, unknown>) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  };

  const start = async (iceServers: RTCIceServer[]) => {
    road.iceServers = iceServers;
    const peer = new RTCPeerConnection({ iceServers });
    pc = peer;
    const dc = peer.createDataChannel('quorbit');
    dc.binaryType = 'arraybuffer';
    channel = dc;
    dc.onopen = () => {
      if (over) return;
      window.clearTimeout(timer);
      road.reached = true;
      events.ready();
    };
    // The agent sends its replies as binary messages, each one JSON object.
    dc.onmessage = (event) => {
      if (over) return;
      events.text(typeof event.data === 'string' ? event.data : new TextDecoder().decode(event.data as ArrayBuffer));
    };
    dc.onclose = () => end(UNREACHABLE);
    peer.onicecandidate = (event) => {
      if (event.candidate) signal({ type: 'ice_candidate', candidate: event.candidate.toJSON() });
    };
    peer.onconnectionstatechange = () => {
      if (peer.connectionState === 'failed') end(UNREACHABLE);
    };
    timer = window.setTimeout(() => end(UNREACHABLE), CHANNEL_MS);
    await peer.setLocalDescription();
    signal({ type: 'offer', sdp: { type: 'offer', sdp: peer.localDescription?.sdp ?? '' } });
  };

  socket.onmessage = (event) => {
    if (over || typeof event.data !== 'string') return;
    const message = parse(event.data);
    const failed = (error: unknown) => end(`${UNREACHABLE} (${String(error)})`);
    if (!pc) {
      if (message?.type !== 'ready') return end(UNKNOWN);
      start(iceServersOf(message.ice_servers)).catch(failed);
    } else if (message?.type === 'answer') {
      pc.setRemoteDescription(message.sdp as RTCSessionDescriptionInit).catch(failed);
    } else if (message?.type === 'ice_candidate') {
      pc.addIceCandidate(message.candidate as RTCIceCandidateInit).catch(() => undefined); // one bad candidate is no failure
    }
  };
  // The server refuses an unknown code or device by closing before "ready". Once the channel is
  // open the socket matters no more.
  socket.onclose = () => {
    if (channel?.readyState !== 'open') end(pc ? UNREACHABLE : UNKNOWN);
  };
  return {
    sendText: (text) => channel?.readyState === 'open' && channel.send(text),
    sendBytes: () => undefined, // files go as base64 on this road
    get buffered() {
      return channel?.bufferedAmount ?? 0;
    },
    close: () => {
      over = true;
      window.clearTimeout(timer);
      socket.close();
      pc?.close();
    },
  };
}

// The server's list, as RTCPeerConnection takes it; anything malformed is left out.
function iceServersOf(value: unknown): RTCIceServer[] {
  if (!Array.isArray(value)) return [];
  const servers: RTCIceServer[] = [];
  for (const entry of value.slice(0, MAX_ICE_SERVERS) as Array<Record<string, unknown>>) {
    const urls = entry?.urls;
    const list = typeof urls === 'string' ? [urls] : Array.isArray(urls) ? urls.filter((u) => typeof u === 'string') : [];
    if (!list.length) continue;
    const server: RTCIceServer = { urls: list as string[] };
    if (typeof entry.username === 'string') server.username = entry.username;
    if (typeof entry.credential === 'string') server.credential = entry.credential;
    servers.push(server);
  }
  return servers;
}
