#!/usr/bin/env bash
# {"type":"os"} round trips on one paired LAN connection, plain and sealed, vs a bare Beast echo server (and an older
# agent named by QUORBIT_BENCH_BASELINE, in the same run).
set -euo pipefail
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$QUORBIT_BENCH_BIN/bench_lan_roundtrip" --benchmark_counters_tabular=true
