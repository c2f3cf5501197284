#!/usr/bin/env bash
# A 50 MiB file down and up through the agent vs plain HTTP of the same file (and an older agent
# named by QUORBIT_BENCH_BASELINE), first through a loopback shaped to 400 Mbit/s, then on the
# bare loopback. The shaping is this benchmark's own: the test environment's namespace ends with it.
set -euo pipefail
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "-- loopback shaped to 400 Mbit/s"
tc qdisc add dev lo root tbf rate 400mbit burst 256kb latency 50ms
"$QUORBIT_BENCH_BIN/bench_file_transfer" --benchmark_counters_tabular=true
tc qdisc del dev lo root
echo "-- bare loopback"
"$QUORBIT_BENCH_BIN/bench_file_transfer" --benchmark_counters_tabular=true
