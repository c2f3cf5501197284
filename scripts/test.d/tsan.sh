#!/usr/bin/env bash
# The Linux suite again, built with ThreadSanitizer (see scripts/sanitized-suite). The test preset
# adds the suppressions of third-party code (agent/tests/tsan.supp) to these options.
set -euo pipefail
cd "$(dirname "$0")/../.."
reports=$PWD/build/tsan/sanitizer-reports
export TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1"
exec scripts/sanitized-suite tsan "$@"
