#!/usr/bin/python3
"""Pairs with an installed agent on 127.0.0.1:6969 the way a phone does: reads the code from
/status (or, where /status cannot tell that the requester is the agent's own user, as under Wine,
from the banner in the agent's log named as the second argument), presents it over the WebSocket
and asks one command. Exits non-zero when any step fails."""
import asyncio
import json
import re
import sys
import time
import urllib.request

import websockets

DEADLINE_SECONDS = 60


def banner_code(log):
    try:
        with open(log, encoding="utf-8", errors="replace") as text:
            found = re.search(r"PAIRING CODE: ([0-9A-F]{6})", text.read())
        return found.group(1) if found else ""
    except OSError:
        return ""


def wait_for_status(log):
    deadline = time.monotonic() + DEADLINE_SECONDS
    while time.monotonic() < deadline:
        try:
            with urllib.request.urlopen("http://127.0.0.1:6969/status", timeout=2) as reply:
                status = json.load(reply)
            if not status.get("pairing_code") and log:
                status["pairing_code"] = banner_code(log)
            if status.get("pairing_code"):
                return status
        except (OSError, ValueError):
            pass
        time.sleep(0.2)
    sys.exit("pair: the agent never answered /status")


async def pair(code, command):
    async with websockets.connect("ws://127.0.0.1:6969/", open_timeout=10, close_timeout=2) as ws:
        await ws.send(json.dumps({"type": "auth", "code": code}))
        accepted = json.loads(await asyncio.wait_for(ws.recv(), 10))
        if accepted != {"type": "auth_result", "success": True}:
            sys.exit(f"pair: refused: {accepted}")
        await ws.send(json.dumps({"type": command}))
        return json.loads(await asyncio.wait_for(ws.recv(), 10))


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else "os"
    status = wait_for_status(sys.argv[2] if len(sys.argv) > 2 else "")
    reply = asyncio.run(pair(status["pairing_code"], command))
    print(json.dumps({"status": status, "reply": reply}, sort_keys=True))


if __name__ == "__main__":
    main()
