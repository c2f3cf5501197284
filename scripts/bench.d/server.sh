# quorbit-server beside a bare Beast WebSocket echo over the same TLS: idle device sockets held and
# the memory they take, offer-to-answer relay at 1,000 offers/s, sign-ins per second.
set -euo pipefail
"$QUORBIT_BENCH_BIN/bench_server" "${QUORBIT_BENCH_IDLE_DEVICES:-20000}"
