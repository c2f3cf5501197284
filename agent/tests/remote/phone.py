#!/usr/bin/python3
"""A phone for the remote-road tests: a real WebRTC peer (aiortc) that reaches the agent through
the test's signaling server.

Driven by JSON lines on stdin; reports JSON lines on stdout.
  {"cmd": "connect", "url": "ws://.../ws/phone", "max_message_size": 262144, "ice_from_server": false}
      new peer connection with one data channel "quorbit"; its offer goes through the server. With
      ice_from_server the server's first message ("ready") names the ICE servers to use.
  {"cmd": "send", "text": "...", "binary": false}    on the newest channel
  {"cmd": "close"}                                   closes the newest peer connection
Events: {"event": "open"|"close", "conn": n}, {"event": "message", "conn": n, "binary": b,
"size": n, "data": text}, {"event": "error", "data": text}.
"""
import asyncio
import json
import re
import sys

import websockets
from aiortc import RTCConfiguration, RTCIceServer, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Phone:
    def __init__(self):
        self.connections = []  # (pc, channel, signaling socket)

    async def connect(self, url, max_message_size, ice_from_server):
        conn = len(self.connections)
        socket = await websockets.connect(url, max_size=None)
        servers = []
        if ice_from_server:
            ready = json.loads(await asyncio.wait_for(socket.recv(), 10))
            servers = [RTCIceServer(urls=s["urls"], username=s.get("username"), credential=s.get("credential"))
                       for s in ready["ice_servers"]]
        pc = RTCPeerConnection(RTCConfiguration(iceServers=servers))
        channel = pc.createDataChannel("quorbit")
        self.connections.append((pc, channel, socket))

        @channel.on("open")
        def on_open():
            emit(event="open", conn=conn)

        @channel.on("close")
        def on_close():
            emit(event="close", conn=conn)

        @channel.on("message")
        def on_message(message):
            binary = isinstance(message, bytes)
            text = message.decode("utf-8", "replace") if binary else message
            emit(event="message", conn=conn, binary=binary, size=len(message), data=text)

        await pc.setLocalDescription(await pc.createOffer())
        # A phone's own stack announces 256 KiB; aiortc says 64 KiB unless told otherwise.
        sdp = re.sub(r"a=max-message-size:\d+", f"a=max-message-size:{max_message_size}", pc.localDescription.sdp)
        await socket.send(json.dumps({"type": "offer", "sdp": {"type": "offer", "sdp": sdp}}))
        asyncio.ensure_future(self.signaling(pc, socket))

    async def signaling(self, pc, socket):
        try:
            async for text in socket:
                message = json.loads(text)
                if message.get("type") == "answer":
                    await pc.setRemoteDescription(RTCSessionDescription(**message["sdp"]))
                elif message.get("type") == "ice_candidate":
                    init = message["candidate"]
                    candidate = candidate_from_sdp(init["candidate"].split(":", 1)[1])
                    candidate.sdpMid = init["sdpMid"]
                    candidate.sdpMLineIndex = init["sdpMLineIndex"]
                    await pc.addIceCandidate(candidate)
        except websockets.ConnectionClosed:
            pass
        except Exception as error:  # a broken message is the agent's fault: report it
            emit(event="error", data=repr(error))

    async def handle(self, command):
        if command["cmd"] == "connect":
            await self.connect(command["url"], command.get("max_message_size", 262144),
                               command.get("ice_from_server", False))
        elif command["cmd"] == "send":
            channel = self.connections[-1][1]
            channel.send(command["text"].encode() if command.get("binary") else command["text"])
        elif command["cmd"] == "close":
            await self.connections[-1][0].close()


async def main():
    phone = Phone()
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader(limit=64 * 1024 * 1024)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while line := await reader.readline():
        try:
            await phone.handle(json.loads(line))
        except Exception as error:
            emit(event="error", data=repr(error))
    for pc, _, socket in phone.connections:
        await pc.close()
        await socket.close()


asyncio.run(main())
