# The remote road with a real WebRTC phone (aiortc) through a local signaling server: offer-to-open
# time, {"type":"os"} round trip and a 20 MiB file_download, data channel beside LAN WebSocket; the
# Linux agent, then the Windows one under Wine when build/windows holds it (scripts/test builds it).
# Then a 50 MiB download through the data channel to a libdatachannel phone beside the LAN
# WebSocket, on the bare loopback and on one shaped to 400 Mbit/s.
set -euo pipefail
root="$(dirname "$0")/../.."
peer="$root/agent/bench/remote_peer.py"
/usr/bin/python3 "$peer" linux "$QUORBIT_BENCH_BIN/quorbit-agent"
windows_agent="$root/build/windows/bin/quorbit-agent.exe"
if [ -f "$windows_agent" ] && [ -n "${WINEPREFIX:-}" ]; then
  /usr/bin/python3 "$peer" windows-under-wine "$windows_agent" /usr/lib/wine/wine64
else
  echo "windows-under-wine: skipped (no $windows_agent or Wine prefix)"
fi
echo "-- libdatachannel phone, bare loopback"
"$QUORBIT_BENCH_BIN/bench_remote_files"
echo "-- libdatachannel phone, loopback shaped to 400 Mbit/s"
tc qdisc add dev lo root tbf rate 400mbit burst 256kb latency 50ms
"$QUORBIT_BENCH_BIN/bench_remote_files" || true
tc qdisc del dev lo root
echo "the previous stack (packaged libwebrtc fork), last measured: offer-to-open median 188 ms, os round trip 325 us"
# Agent sizes without debug information, as a release ships them.
for binary in "$QUORBIT_BENCH_BIN/quorbit-agent" "$windows_agent"; do
  [ -f "$binary" ] || continue
  stripped=$(mktemp)
  case "$binary" in
    *.exe) x86_64-w64-mingw32-strip -o "$stripped" "$binary" ;;
    *) strip -o "$stripped" "$binary" ;;
  esac
  echo "$(basename "$binary") stripped: $(stat -c %s "$stripped") bytes"
  rm -f "$stripped"
done
