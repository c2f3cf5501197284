#!/usr/bin/env bash
# The agent's unit tests again, built with AddressSanitizer and UBSan. The integration suites under
# the sanitizers are not part of this run yet: they have not been seen to pass.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset asan >/dev/null
cmake --build --preset asan --target agent_unit_tests
echo "asan: built in $((SECONDS - start)) s"
start=$SECONDS
status=0
scripts/test-env build/asan/bin/agent_unit_tests || status=1
echo "asan: unit tests ran in $((SECONDS - start)) s"
exit $status
