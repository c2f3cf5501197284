#!/usr/bin/env bash
# The Linux suite again, built with AddressSanitizer and UBSan: the unit tests and every test that
# drives the real agent binary. Each sanitized process writes what it finds to its own file under
# build/asan/sanitizer-reports; any such file fails the run, so a report from an agent that a test
# merely killed afterwards still counts. The Windows suites and the package tests run elsewhere.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset asan >/dev/null
cmake --build --preset asan
echo "asan: built in $((SECONDS - start)) s"
reports=$PWD/build/asan/sanitizer-reports
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
start=$SECONDS
status=0
scripts/test-env ctest --preset asan -E '^(Windows|DebianPackage|WebRemote\.(TypeCheck|Lint))' "$@" || status=1
echo "asan: suite ran in $((SECONDS - start)) s"
if compgen -G "$reports/*" >/dev/null; then
  echo "asan: sanitizer reports:"
  for report in "$reports"/*; do echo "== $report"; head -60 "$report"; done
  status=1
fi
exit $status
