# {"type":"os"} round trips on one paired LAN connection vs a bare Beast echo server.
"$QUORBIT_BENCH_BIN/bench_lan_roundtrip" --benchmark_counters_tabular=true
