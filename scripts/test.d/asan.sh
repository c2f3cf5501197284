#!/usr/bin/env bash
# The whole Linux suite again, built with AddressSanitizer and UBSan (agent, unit and integration
# tests; the companion has its own run). Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset asan >/dev/null
cmake --build --preset asan
echo "asan: built in $((SECONDS - start)) s"
start=$SECONDS
status=0
scripts/test-env ctest --preset asan "$@" || status=1
echo "asan: suite ran in $((SECONDS - start)) s"
exit $status
