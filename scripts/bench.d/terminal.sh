#!/usr/bin/env bash
# Terminal streaming: our agent beside a peer terminal-over-WebSocket server (terminado, the
# Debian-packaged one), both running /bin/bash in the same empty home: flood throughput, keystroke
# echo latency, and how soon Ctrl-C stops a flood. QUORBIT_BENCH_FLOOD_MB sets the flood (200).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${QUORBIT_BENCH_BIN:-$root/build/bench/bin}
work=$(mktemp -d)
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/home"
peer_port=8765

HOME="$work/home" SHELL=/bin/bash QUORBIT_DESKTOP_SHELL=bench "$bin/quorbit-agent" >"$work/agent.out" 2>"$work/agent.err" &
pids+=($!)
HOME="$work/home" SHELL=/bin/bash /usr/bin/python3 "$root/agent/bench/terminado_peer.py" "$peer_port" /bin/bash \
  >"$work/peer.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
  grep -q "Listening on :6969" "$work/agent.err" && grep -q "peer listening" "$work/peer.out" && break
  sleep 0.05
done
code=$(sed -n 's/.*PAIRING CODE: \([0-9A-F]*\).*/\1/p' "$work/agent.out" | head -n1)
[ -n "$code" ] || { echo "terminal bench: the agent did not start" >&2; cat "$work/agent.err" >&2; exit 1; }

QUORBIT_BENCH_CODE="$code" QUORBIT_BENCH_PEER_PORT="$peer_port" "$bin/bench_terminal_stream" \
  --benchmark_out="$work/result.json" --benchmark_out_format=json

/usr/bin/python3 - "$work/result.json" <<'PY'
import json, sys
runs = {"/".join(b["name"].split("/")[:2]): b for b in json.load(open(sys.argv[1]))["benchmarks"]}
def pair(test, key):
    return runs[f"{test}/quorbit"][key], runs[f"{test}/peer"][key]
rows = [("flood throughput, MB/s (higher is better)", *pair("Throughput", "MB/s"), True),
        ("echo latency p50, us (lower is better)", *pair("EchoLatency", "p50_us"), False),
        ("echo latency p99, us (lower is better)", *pair("EchoLatency", "p99_us"), False),
        ("Ctrl-C to last flood output, ms", *pair("CtrlCStopsFlood", "stop_ms"), False)]
print(f"{'':44}{'quorbit':>12}{'terminado':>12}{'ratio':>8}")
for name, ours, peer, higher in rows:
    ratio = ours / peer if higher else peer / ours
    print(f"{name:44}{ours:12.1f}{peer:12.1f}{ratio:8.2f}")
for side in ("quorbit", "peer"):
    if not runs[f"CtrlCStopsFlood/{side}"].get("stopped", 1):
        print(f"{side}: the flood's output was still arriving 30 s after Ctrl-C")
print("ratio > 1: quorbit is better")
PY
