#!/usr/bin/env bash
# Threads and resident memory of an idle agent, then under 200 paired phones sending {"type":"os"}
# for 30 s (and of an older agent named by QUORBIT_BENCH_BASELINE, in the same run).
set -euo pipefail
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$QUORBIT_BENCH_BIN/bench_many_phones" --benchmark_counters_tabular=true
