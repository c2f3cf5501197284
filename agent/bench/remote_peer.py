#!/usr/bin/python3
"""Remote road figures, measured with a real WebRTC phone (aiortc) through a local signaling
server: offer-to-open time, {"type":"os"} round trip over the data channel beside the same over
the LAN WebSocket, and a 20 MiB file_download over both roads.

Usage: remote_peer.py LABEL AGENT [LAUNCHER...]; with a launcher (wine64) the agent is a Windows
build, and the downloaded file lies in the Wine user's profile."""
import asyncio
import json
import os
import pwd
import re
import statistics
import sys
import tempfile
import time

import websockets
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp

LABEL, AGENT, LAUNCHER = sys.argv[1], sys.argv[2], sys.argv[3:]
OFFERS, ROUND_TRIPS, DOWNLOAD_MIB = 20, 200, 20


class Relay:
    """/ws/device is the agent, /ws/phone the phone; everything is passed across."""

    def __init__(self):
        self.device = None
        self.device_ready = asyncio.Event()
        self.phone = None

    async def serve(self, socket, path):
        try:
            await self.relay(socket, path)
        except websockets.ConnectionClosed:
            pass  # the agent is killed at the end

    async def relay(self, socket, path):
        if path.startswith("/ws/device"):
            self.device = socket
            self.device_ready.set()
            async for text in socket:
                if self.phone:
                    await self.phone.send(text)
        else:
            self.phone = socket
            async for text in socket:
                await self.device.send(text)


async def open_channel(url):
    pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
    channel = pc.createDataChannel("quorbit")
    opened = asyncio.Event()
    channel.on("open", opened.set)
    socket = await websockets.connect(url, max_size=None)
    await pc.setLocalDescription(await pc.createOffer())
    sdp = re.sub(r"a=max-message-size:\d+", "a=max-message-size:262144", pc.localDescription.sdp)
    started = time.perf_counter()
    await socket.send(json.dumps({"type": "offer", "sdp": {"type": "offer", "sdp": sdp}}))

    async def signaling():
        async for text in socket:
            message = json.loads(text)
            if message["type"] == "answer":
                await pc.setRemoteDescription(RTCSessionDescription(**message["sdp"]))
            elif message["type"] == "ice_candidate":
                init = message["candidate"]
                candidate = candidate_from_sdp(init["candidate"].split(":", 1)[1])
                candidate.sdpMid, candidate.sdpMLineIndex = init["sdpMid"], init["sdpMLineIndex"]
                await pc.addIceCandidate(candidate)

    task = asyncio.ensure_future(signaling())
    await asyncio.wait_for(opened.wait(), 30)
    return pc, channel, socket, task, time.perf_counter() - started


class ChannelRoad:
    def __init__(self, channel):
        self.channel, self.inbox = channel, asyncio.Queue()
        channel.on("message", lambda m: self.inbox.put_nowait(m))

    async def send(self, text):
        self.channel.send(text)

    async def receive(self):
        return await self.inbox.get()


class LanRoad:
    def __init__(self, socket):
        self.socket = socket

    async def send(self, text):
        await self.socket.send(text)

    async def receive(self):
        return await self.socket.recv()


async def round_trips(road):
    times = []
    for _ in range(ROUND_TRIPS):
        started = time.perf_counter()
        await road.send('{"type":"os"}')
        await road.receive()
        times.append(time.perf_counter() - started)
    return statistics.median(times) * 1e6, statistics.mean(times) * 1e6


async def download(road, path):
    started = time.perf_counter()
    await road.send(json.dumps({"type": "file_download", "path": path}))
    while True:
        reply = json.loads(await road.receive())
        if reply["type"] != "file_chunk" or reply["index"] == reply["total"] - 1:
            break
    return DOWNLOAD_MIB / (time.perf_counter() - started)


async def main():
    home = tempfile.mkdtemp()
    # Files are served from the user's home only: under Wine, the profile in the Wine prefix.
    if LAUNCHER:
        user = pwd.getpwuid(os.getuid()).pw_name
        local = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users", user, "quorbit-bench-download.bin")
        path = "~\\quorbit-bench-download.bin"
    else:
        local = path = os.path.join(home, "download.bin")
    with open(local, "wb") as f:
        f.write(os.urandom(DOWNLOAD_MIB << 20))

    relay = Relay()
    server = await websockets.serve(relay.serve, "127.0.0.1", 0, max_size=None)
    port = server.sockets[0].getsockname()[1]
    env = dict(os.environ, SIGNALING_URL=f"http://127.0.0.1:{port}", DEVICE_ID="bench", HOME=home,
               QUORBIT_DESKTOP_SHELL="1")
    agent = await asyncio.create_subprocess_exec(*LAUNCHER, AGENT, env=env, stdout=asyncio.subprocess.PIPE,
                                                 stderr=asyncio.subprocess.DEVNULL)
    code = None
    while code is None:
        line = (await agent.stdout.readline()).decode()
        if match := re.search(r">>> PAIRING CODE: ([0-9A-F]{6})", line):
            code = match.group(1)
    asyncio.ensure_future(agent.stdout.read())  # keep draining
    await asyncio.wait_for(relay.device_ready.wait(), 60)
    phone_url = f"ws://127.0.0.1:{port}/ws/phone"

    opens, connection = [], None
    for _ in range(OFFERS):
        if connection:
            await connection[0].close()
        connection = await open_channel(phone_url)
        opens.append(connection[4] * 1000)
    print(f"{LABEL}: offer-to-open over {OFFERS} offers: median {statistics.median(opens):.1f} ms "
          f"(min {min(opens):.1f}, max {max(opens):.1f})")

    channel = ChannelRoad(connection[1])
    lan_socket = None
    for _ in range(50):
        try:
            lan_socket = await websockets.connect("ws://127.0.0.1:6969/", max_size=None)
            break
        except OSError:
            await asyncio.sleep(0.1)
    await lan_socket.send(json.dumps({"type": "auth", "code": code}))
    await lan_socket.recv()
    lan = LanRoad(lan_socket)

    print(f"{'road':<14}{'os median us':>14}{'os mean us':>12}{'20 MiB download MiB/s':>24}")
    for name, road in (("data channel", channel), ("LAN websocket", lan)):
        median, mean = await round_trips(road)
        rate = await download(road, path)
        print(f"{name:<14}{median:>14.0f}{mean:>12.0f}{rate:>24.1f}", flush=True)

    await lan_socket.close()
    await connection[0].close()
    agent.kill()
    await agent.wait()
    server.close()
    os.remove(local)


asyncio.run(main())
