#!/usr/bin/env bash
# The libFuzzer targets (agent/fuzz), each run for a bounded time from its committed corpus.
# Arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
echo "fuzz: built in $((SECONDS - start)) s"
start=$SECONDS
status=0
ctest --preset fuzz "$@" || status=1
echo "fuzz: ran in $((SECONDS - start)) s"
exit $status
