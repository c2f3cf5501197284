#!/usr/bin/env bash
# Terminal streaming: our agent (plain, and sealed as the browser page pairs) beside ttyd (the reference terminal-over-WebSocket server, built
# by scripts/bench) and terminado (Debian's), each running /bin/bash in the same empty home and
# driven by the same client: flood throughput and server CPU per MB, keystroke echo latency, and
# how soon Ctrl-C stops a flood. QUORBIT_BENCH_FLOOD_MB sets the flood (80);
# QUORBIT_BENCH_BASELINE names an older agent binary to measure beside ours in the same run. Each
# server is measured QUORBIT_BENCH_ROUNDS times (3), the rounds interleaved so that a busy moment
# of the machine falls on all of them alike; each figure is the median of its rounds.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${QUORBIT_BENCH_BIN:-$root/build/bench/bin}
ttyd=${QUORBIT_BENCH_TTYD:-${XDG_CACHE_HOME:-$HOME/.cache}/quorbit/ttyd-1.7.7/build/ttyd}
work=$(mktemp -d)
server=""
# Every process a server starts carries this mark, so that what outlives it can be found.
mark="QUORBIT_BENCH_RUN=$work"
# A shell can outlive its server for a second or more (a flood that Ctrl-C never stopped): it must be
# gone before the next server is measured, or that one's flood shares the machine with it.
stop_server() {
  [ -z "$server" ] || { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
  server=""
  local left
  for _ in $(seq 100); do
    left=$(grep -lsxzF "$mark" /proc/[0-9]*/environ | cut -d/ -f3) || true
    [ -n "$left" ] || return 0
    kill -KILL $left 2>/dev/null || true
    sleep 0.1
  done
  echo "terminal bench: processes $left outlived their server" >&2
}
trap 'stop_server; rm -rf "$work"' EXIT
peer_port=8765

# Runs the benchmark against the server started by "$@" (its pid in $server); results in
# $work/$name.$round.json.
measure() {
  local name=$1 kind=$2
  shift 2
  rm -rf "$work/home" && mkdir -p "$work/home"
  HOME="$work/home" SHELL=/bin/bash QUORBIT_DESKTOP_SHELL=bench env "$mark" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  server=$!
  local code=""
  for _ in $(seq 200); do
    if [ "${kind%-sealed}" = quorbit ]; then
      grep -q "Listening on :6969" "$work/$name.err" && break
    elif (exec 3<>"/dev/tcp/127.0.0.1/$peer_port") 2>/dev/null; then
      break
    fi
    sleep 0.05
  done
  if [ "${kind%-sealed}" = quorbit ]; then
    code=$(sed -n 's/.*PAIRING CODE: \([0-9A-F]*\).*/\1/p' "$work/$name.out" | head -n1)
    [ -n "$code" ] || { echo "terminal bench: $name did not start" >&2; cat "$work/$name.err" >&2; exit 1; }
  fi
  QUORBIT_BENCH_KIND="$kind" QUORBIT_BENCH_CODE="$code" QUORBIT_BENCH_PORT="$peer_port" \
    QUORBIT_BENCH_SERVER_PID="$server" "$bin/bench_terminal_stream" \
    --benchmark_out="$work/$name.$round.json" --benchmark_out_format=json >/dev/null
  stop_server
}

# Each round takes the servers in a new random order, so that none always follows the same one: what
# one server's run leaves on the machine (terminado's flood runs on for 30 s) falls on all alike.
servers=(quorbit sealed baseline ttyd terminado)
[ -n "${QUORBIT_BENCH_BASELINE:-}" ] || servers=(quorbit sealed ttyd terminado)
measure_server() {
  case $1 in
    quorbit) measure quorbit quorbit "$bin/quorbit-agent" ;;
    sealed) measure sealed quorbit-sealed "$bin/quorbit-agent" ;;
    baseline) measure baseline quorbit "$QUORBIT_BENCH_BASELINE" ;;
    ttyd) measure ttyd ttyd "$ttyd" -p "$peer_port" -i lo -W /bin/bash ;;
    terminado) measure terminado terminado /usr/bin/python3 "$root/agent/bench/terminado_peer.py" "$peer_port" /bin/bash ;;
  esac
}
for name in "${servers[@]}"; do echo "$name" >>"$work/order"; done
rounds=${QUORBIT_BENCH_ROUNDS:-3}
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
  for name in $(shuf -e "${servers[@]}"); do
    measure_server "$name"
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
names = open(f"{work}/order").read().split()
def load(name, round):
    return {b["name"].split("/")[0]: b for b in json.load(open(f"{work}/{name}.{round}.json"))["benchmarks"]}
every = {name: [load(name, r) for r in range(1, rounds + 1)] for name in names}
def medians(name):  # each figure the median of its rounds; texts as the first round has them
    first = every[name][0]
    return {test: {key: statistics.median(run[test][key] for run in every[name]) if isinstance(value, (int, float)) else value
                   for key, value in fields.items()}
            for test, fields in first.items()}
runs = {name: medians(name) for name in names}
for name in names:  # a flood that never stopped in any round is reported as such
    runs[name]["CtrlCStopsFlood"]["stopped"] = min(run["CtrlCStopsFlood"].get("stopped", 1) for run in every[name])
rows = [("flood throughput, MB/s", "Throughput", "MB/s", True),
        ("server CPU per MB, ms", "Throughput", "cpu_ms_per_MB", False),
        ("echo latency p50, us", "EchoLatency", "p50_us", False),
        ("echo latency p99, us", "EchoLatency", "p99_us", False),
        ("server CPU per keystroke, us", "EchoLatency", "cpu_us_per_key", False),
        ("Ctrl-C to last flood output, ms", "CtrlCStopsFlood", "stop_ms", False)]
print(f"{'':34}" + "".join(f"{n:>11}" for n in names) + "".join(f"{'vs ' + n:>11}" for n in names if n != "quorbit"))
for label, test, key, higher in rows:
    values = {n: runs[n][test][key] for n in names}
    ratios = [(values[n] / values["quorbit"] if not higher else values["quorbit"] / values[n]) if values["quorbit"] and values[n] else float("nan")
              for n in names if n != "quorbit"]
    print(f"{label:34}" + "".join(f"{values[n]:11.1f}" for n in names) + "".join(f"{r:11.2f}" for r in ratios))
for n in names:
    if not runs[n]["CtrlCStopsFlood"].get("stopped", 1):
        print(f"{n}: the flood's output was still arriving 30 s after Ctrl-C")
print(f"medians of {rounds} rounds; ratio > 1: quorbit is better")
for label, test, key in (("echo p50, us", "EchoLatency", "p50_us"), ("echo p99, us", "EchoLatency", "p99_us"),
                         ("flood, MB/s", "Throughput", "MB/s")):
    print(f"  {label} by round: " + "; ".join(f"{n} " + " ".join(f"{run[test][key]:.1f}" for run in every[n]) for n in names))
PY
