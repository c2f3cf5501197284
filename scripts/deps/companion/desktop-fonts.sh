#!/usr/bin/env bash
# The companion's Rubik typeface comes from the npm registry: unpack the pinned package once into
# the build area, where desktop/CMakeLists.txt bundles its files into the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
target="$root/build/deps/rubik"
package="@fontsource/rubik@5.3.0"
[ -f "$target/package.json" ] && exit 0
if ! command -v npm >/dev/null; then
  echo "install-deps: npm missing, the companion will use a system sans-serif instead of Rubik" >&2
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package" >/dev/null)
mkdir -p "$target"
tar -xzf "$work"/*.tgz -C "$target" --strip-components=1
