# quorbit-server as three nodes on one PostgreSQL and one Redis (started here, in the test
# namespace): 30,000 devices across them, offers from phones on one node to devices on another at
# 1,000/s beside a bare Redis publish/subscribe round trip of the same two hops, memory per thousand
# devices, then one node killed under that load.
set -euo pipefail
"$QUORBIT_BENCH_BIN/server_cluster_bench" 30000 1000 20 2>&1 | grep -v -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} .* (LOG|NOTICE|DETAIL|STATEMENT|ERROR|FATAL):'
