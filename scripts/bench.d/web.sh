# The browser remote in Chromium against the optimised agent: time to the first usable screen,
# the page's transferred bytes, mirror frames per second drawn at the agent's 10 fps setting,
# and a 50 MiB download in the page beside plain HTTP through a loopback shaped to 400 Mbit/s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/agent/web"
QUORBIT_AGENT="$QUORBIT_BENCH_BIN/quorbit-agent" node bench/web_bench.mjs
