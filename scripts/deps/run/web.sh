#!/usr/bin/env bash
# The browser remote's npm packages (bundler, type checker, linter, terminal widget, browser
# driver), exactly as agent/web/package-lock.json pins them, into agent/web/node_modules. Runs
# again only when the lock file changed; once the packages are in npm's cache it works offline.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
web="$root/agent/web"
if ! command -v npm >/dev/null; then
  # Debian ships npm apart from nodejs; a nodejs from elsewhere usually brings its own.
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
stamp="$web/node_modules/.quorbit-lock"
lock=$(sha256sum "$web/package-lock.json" | cut -d' ' -f1)
[ -f "$stamp" ] && [ "$(cat "$stamp")" = "$lock" ] && exit 0
(cd "$web" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
echo "$lock" >"$stamp"
