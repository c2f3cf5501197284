#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of its own: a silent installation for all
# users and one for the current user; each time the files, the Apps & features entry and the
# Start-menu entry are checked, the installed agent is started and paired with, and a silent
# uninstallation must leave nothing behind. Then an upgrade over a running agent to an installer
# with the companion (a stand-in that looks for its tray icon as the companion does), and an
# uninstallation while agent and companion run. Wine has no firewall: netsh.exe is a stand-in that
# records what the installer asked of it. Run inside scripts/test-env (X server, port 6969).
# $1: the installer, $2: the version it must carry, $3: the netsh stand-in, $4: makensis,
# $5: the installer's script, $6: the companion stand-in, $7: the tray icon, $8: the installer's files.
set -euo pipefail
installer=$(realpath "$1")
version=$2
standin=$(realpath "$3")
makensis=$4 script=$5 companion=$6 tray_icon=$7 bin=$8
here=$(cd "$(dirname "$0")" && pwd)

export WINEPREFIX=$(mktemp -d /tmp/quorbit-installer-wine.XXXXXX)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;netsh.exe=n"
export PATH="/usr/lib/wine:$PATH"
records=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX" "$records"' EXIT
# Every Wine program of this prefix has ended (bounded: a program left running fails the test).
settle() { timeout 120 wineserver -w || fail "Wine programs still running: $*"; }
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
  settle "$scope installation"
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
  settle "$scope agent"

  # The uninstaller copies itself away and returns at once: wait for the Wine session to end.
  wine64 "$dir\\uninstall.exe" /S "/$scope" </dev/null >/dev/null 2>&1
  settle "$scope uninstallation"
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

# A running process of this test has ended within 30 s (Wine starts each tool slowly).
ended() {
  for _ in $(seq 60); do kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }; sleep 0.5; done
  return 1
}
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
dir='C:\Program Files\Quorbit'

# The next version, with the companion, installed over the running agent of this one.
next_version=${version%.*}.$((${version##*.} + 1))
next_bin=$records/next-bin
mkdir -p "$next_bin/data/assets"
cp "$bin/quorbit-agent.exe" "$bin/nowplaying_daemon.ps1" "$next_bin/"
cp "$companion" "$next_bin/quorbit_desktop.exe"
cp "$tray_icon" "$next_bin/data/assets/"
"$makensis" -V2 -DCOMPANION -DAMD64_STUBS -DVERSION="$next_version" -DBIN_DIR="$next_bin" -DOUT_FILE="$records/next-setup.exe" "$script" >/dev/null
# The release's 32-bit variant builds from the same script (this machine cannot run 32-bit programs).
"$makensis" -V2 -DCOMPANION -DVERSION="$next_version" -DBIN_DIR="$next_bin" -DOUT_FILE="$records/x86-setup.exe" "$script" >/dev/null
file "$records/x86-setup.exe" | grep -q "PE32 executable" || fail "the release variant is not a 32-bit installer: $(file "$records/x86-setup.exe")"

wine64 "$installer" /S /AllUsers </dev/null >/dev/null 2>&1
settle "installation before the upgrade"
wine64 "$dir\\quorbit-agent.exe" </dev/null >"$records/agent.log" 2>&1 &
agent=$!
/usr/bin/python3 "$here/pair.py" os "$records/agent.log" >/dev/null || { cat "$records/agent.log"; fail "pairing before the upgrade"; }
wine64 "$records/next-setup.exe" /S /AllUsers </dev/null >/dev/null 2>&1
ended $agent || fail "the upgrade left the agent running"
settle "upgrade"
grep -qxF "DisplayVersion=$next_version" <<<"$(reg_values 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbit')" \
  || fail "the upgrade did not replace version $version"
cmp -s "$(unix "$dir\\quorbit_desktop.exe")" "$companion" || fail "the upgrade did not install the companion"
icon=$(wine64 "$dir\\quorbit_desktop.exe" </dev/null 2>/dev/null | tr -d '\r') || fail "the installed companion finds no tray icon: $icon"
[ "$icon" = "$dir\\data\\assets\\tray_icon.png" ] || fail "the installed companion's tray icon: $icon"
cmp -s "$(unix "$icon")" "$tray_icon" || fail "the installed tray icon differs from the companion's"

# Uninstalled while the agent and the companion run, with the companion's launch at login set.
wine64 reg add "$run_key" /v Quorbit /d "\"$dir\\quorbit_desktop.exe\"" /f >/dev/null 2>&1
wine64 "$dir\\quorbit-agent.exe" </dev/null >"$records/agent.log" 2>&1 &
agent=$!
/usr/bin/python3 "$here/pair.py" os "$records/agent.log" >/dev/null || { cat "$records/agent.log"; fail "pairing before the uninstallation"; }
wine64 "$dir\\quorbit_desktop.exe" --stay </dev/null >/dev/null 2>&1 &
companion_pid=$!
wine64 "$dir\\uninstall.exe" /S /AllUsers </dev/null >/dev/null 2>&1
ended $agent || fail "the uninstallation left the agent running"
ended $companion_pid || fail "the uninstallation left the companion running"
settle "uninstallation of a running installation"
[ ! -e "$(unix "$dir")" ] || fail "$dir left behind: $(ls -R "$(unix "$dir")")"
[ -z "$(reg_values 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorbit')" ] || fail "Apps & features entry left behind"
! grep -q '^Quorbit=' <<<"$(reg_values "$run_key")" || fail "the launch-at-login value was left behind"
echo "windows_installer_test: both scopes installed, paired with and removed; firewall rule added and removed;" \
  "upgraded over a running agent; the companion found its icon; removed while running"
