#!/usr/bin/env bash
# The Linux suite again, built with AddressSanitizer and UBSan (see scripts/sanitized-suite).
set -euo pipefail
cd "$(dirname "$0")/../.."
reports=$PWD/build/asan/sanitizer-reports
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
exec scripts/sanitized-suite asan "$@"
