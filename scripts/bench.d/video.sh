# The live screen as video in Chromium against the optimised agent: glass-to-glass latency beside
# the JPEG mirror's at 10 fps, the agent's CPU per frame beside ffmpeg's x11grab + libvpx, and a
# still screen's frames and CPU.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/agent/web"
QUORBIT_AGENT="$QUORBIT_BENCH_BIN/quorbit-agent" QUORBIT_X_TEST_WINDOW="$QUORBIT_BENCH_BIN/x_test_window" \
  node bench/video_bench.mjs
