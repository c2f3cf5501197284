#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: a silent installation for all
# users and one for the current user; each time the files, the Apps & features entry and the
# Start-menu entry are checked, the installed agent is started and paired with, and a silent
# uninstallation must leave nothing behind. Wine has no firewall: netsh.exe is a stand-in that
# records what the installer asked of it. Run inside scripts/test-env (X server, port 6969).
# $1: the installer, $2: the version it must carry, $3: the netsh stand-in.
set -euo pipefail
installer=$(realpath "$1")
version=$2
standin=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX=$(mktemp -d /tmp/quorbit-installer-wine.XXXXXX)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;netsh.exe=n"
export PATH="/usr/lib/wine:$PATH"
records=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$records"' EXIT
wine64 wineboot --init >/dev/null 2>&1
cp "$standin" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export QUORBIT_STANDIN_RECORD=$(winepath -w "$records")

fail() { echo "windows_installer_test: $*" >&2; exit 1; }
unix() { winepath -u "$1" 2>/dev/null; }
# The values of a registry key as "name=data" lines, nothing when the key is missing.
reg_values() {
  wine64 reg query "$1" 2>/dev/null | tr -d '\r' \
    | sed -nE 's/^ +([^ ]+) +REG_[A-Z_]+ +(.*)$/\1=\2/p' || true
}
# The installer's firewall requests, one line each (the agent's own "show rule" check is left out).
calls() { for f in "$records"/call-*.args; do [ -e "$f" ] || continue; tr "\\0" "|" <"$f"; echo; done | grep -v "^advfirewall|firewall|show|" || true; }

check_scope() {
  local scope=$1 root=$2 programs=$3 menu=$4
  wine64 "$installer" /S "/$scope" </dev/null >/dev/null 2>&1
  wineserver -w
  local dir="$programs\\Quorbit"
  for file in quorbit-agent.exe uninstall.exe; do
    [ -f "$(unix "$dir\\$file")" ] || fail "$scope: $dir\\$file missing"
  done
  [ -f "$(unix "$menu\\Quorbit.lnk")" ] || fail "$scope: no Start-menu entry in $menu"
  local entry
  entry=$(reg_values "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorbit")
  for line in "DisplayName=Quorbit" "DisplayVersion=$version" "InstallLocation=$dir" \
      "UninstallString=\"$dir\\uninstall.exe\" /$scope" "QuietUninstallString=\"$dir\\uninstall.exe\" /$scope /S"; do
    grep -qxF "$line" <<<"$entry" || fail "$scope: Apps & features entry lacks $line: $entry"
  done

  # The installed agent answers and pairs.
  wine64 "$dir\\quorbit-agent.exe" </dev/null >"$records/agent.log" 2>&1 &
  local agent=$!
  /usr/bin/python3 "$here/pair.py" os "$records/agent.log" >"$records/pair.json" || { cat "$records/agent.log"; fail "$scope: pairing"; }
  grep -q '"platform": "windows"' "$records/pair.json" || fail "$scope: $(cat "$records/pair.json")"
  kill $agent; wait $agent 2>/dev/null || true
  wineserver -w

  # The uninstaller copies itself away and returns at once: wait for the Wine session to end.
  wine64 "$dir\\uninstall.exe" /S "/$scope" </dev/null >/dev/null 2>&1
  wineserver -w
  [ ! -e "$(unix "$dir")" ] || fail "$scope: $dir left behind: $(ls "$(unix "$dir")")"
  [ ! -e "$(unix "$menu\\Quorbit.lnk")" ] || fail "$scope: Start-menu entry left behind"
  [ -z "$(reg_values "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quorbit")" ] || fail "$scope: Apps & features entry left behind"
  ! wine64 reg query "$root\\Software\\Quorbit" >/dev/null 2>&1 || fail "$scope: $root\\Software\\Quorbit left behind"
}

check_scope AllUsers HKLM 'C:\Program Files' 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs'
expected_add="advfirewall|firewall|add|rule|name=Quorbit Agent|dir=in|action=allow|protocol=TCP|localport=6969|profile=private|program=C:\\Program Files\\Quorbit\\quorbit-agent.exe|"
expected_delete="advfirewall|firewall|delete|rule|name=Quorbit Agent|"
[ "$(calls)" = "$expected_add
$expected_delete" ] || fail "firewall requests: $(calls)"

rm -f "$records"/call-*
user_programs=$(wine64 cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')\\Programs
check_scope CurrentUser HKCU "$user_programs" "$(wine64 cmd /c echo '%APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs"
[ -z "$(calls)" ] || fail "a current-user installation asked netsh: $(calls)"
echo "windows_installer_test: both scopes installed, paired with and removed; firewall rule added and removed"
