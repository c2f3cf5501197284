# One Wine prefix and one warm wineserver for the whole run, for the Windows tests. Made only
# where Wine is installed and the Windows build exists, and not with QUORBIT_WINE=0: other runs
# pay nothing (Wine's start-up keeps a core busy for seconds after wineboot returns, which a
# benchmark would count).
wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
wine_bin="$wine_root/build/windows/bin"
if [ "${QUORBIT_WINE:-1}" != 0 ] && [ -x /usr/lib/wine/wine64 ] && [ -e "$wine_bin/quorbit-agent.exe" ] && [ -n "${DISPLAY:-}" ]; then
  export WINEPREFIX=$(mktemp -d /tmp/quorbit-wine.XXXXXX)
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export PATH="/usr/lib/wine:$PATH"
  on_exit "wineserver -k 2>/dev/null; wineserver -w 2>/dev/null; rm -rf '$WINEPREFIX'"
  wineserver -p
  wine64 wineboot --init >/dev/null 2>&1 || echo "test-env: wineboot failed" >&2
  # Once its last program ends, Wine stops its own services and starts them again with the next
  # one, which then takes ten seconds or more: one idle program keeps them for the whole run.
  if [ -e "$wine_bin/standin/powershell.exe" ]; then
    cp "$wine_bin/standin/powershell.exe" "$WINEPREFIX/keep-services.exe"
    QUORBIT_STANDIN_SLEEP_MS=86400000 wine64 "$WINEPREFIX/keep-services.exe" </dev/null >/dev/null 2>&1 &
    on_exit "kill $! 2>/dev/null"
  fi
fi
