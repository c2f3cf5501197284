# The remote road with a real WebRTC phone (aiortc) through a local signaling server: offer-to-open
# time, {"type":"os"} round trip and a 20 MiB file_download, data channel beside LAN WebSocket.
set -euo pipefail
/usr/bin/python3 "$(dirname "$0")/../../agent/bench/remote_peer.py" "$QUORBIT_BENCH_BIN/quorbit-agent"
