#!/usr/bin/env bash
# The Debian package end to end, without touching this machine: builds it from the build folder
# ($1), installs it into a throw-away copy of the machine (an overlay over / in a private mount
# namespace), runs the installed agent there and pairs with it, runs the installed server as the
# README has a person try it, starts the installed companion,
# purges it and checks that nothing of it is left. Run inside scripts/test-env (port 6969).
# $2: the version the package and `quorbit-agent --version` must carry.
set -euo pipefail
build=$(realpath "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "deb_test: needs root and mount namespaces; skipped" >&2
  exit 77
fi
if [ "${QUORBIT_PACKAGE_OVERLAY:-}" != 1 ]; then
  QUORBIT_PACKAGE_OVERLAY=1 exec unshare -m --propagation private "$0" "$@"
fi

# Everything written lands in the tmpfs: the upper layer, the package, the programs' homes.
scratch=$(mktemp -d)
mount -t tmpfs -o size=1g tmpfs "$scratch"
trap 'umount -R "$scratch" 2>/dev/null || umount -l "$scratch"; rmdir "$scratch"' EXIT
mkdir "$scratch/upper" "$scratch/work" "$scratch/root" "$scratch/out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null
deb=$(ls "$scratch/out"/quorbit_"$version"_*.deb)
dpkg-deb -f "$deb" Version | grep -qx "$version"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || { echo "Depends lacks the Qt libraries" >&2; exit 1; }

root=$scratch/root
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$root"
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount -t tmpfs tmpfs "$root/tmp"
cp "$deb" "$root/tmp/quorbit.deb"
cp "$here/pair.py" "$root/tmp/"

chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8 \
  VERSION="$version" /bin/bash -euo pipefail -c '
fail() { echo "deb_test: $*" >&2; exit 1; }
mkdir -p /tmp/home
dpkg -i /tmp/quorbit.deb >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "dpkg -i failed"; }
dpkg -L quorbit >/tmp/installed.list
for path in /usr/bin/quorbit-agent /usr/bin/quorbit_desktop /usr/lib/quorbit/nowplaying-helper; do
  [ -x "$path" ] || fail "$path missing"
done
for path in /usr/share/applications/org.quorbit.Quorbit.desktop /usr/share/metainfo/org.quorbit.Quorbit.metainfo.xml \
    /usr/share/icons/hicolor/64x64/apps/org.quorbit.Quorbit.png /usr/lib/systemd/user/quorbit-agent.service; do
  [ -f "$path" ] || fail "$path missing"
done
# The user unit is shipped, not enabled.
! ls /etc/systemd/user/*.wants/quorbit-agent.service 2>/dev/null || fail "the user unit was enabled"
quorbit-agent --version | grep -Eqx "quorbit-agent $VERSION \(([0-9a-f]{7}|unknown)\)" || fail "version: $(quorbit-agent --version)"

# The agent alone, as the user unit runs it: pair, and ask what makes it start its media helper.
quorbit-agent >/tmp/agent.log 2>&1 &
agent=$!
/usr/bin/python3 /tmp/pair.py get_media_state >/tmp/pair-agent.json || { cat /tmp/agent.log; fail "pairing with the agent"; }
grep -q "\"media_state\"" /tmp/pair-agent.json || fail "no media state: $(cat /tmp/pair-agent.json)"
kill $agent; wait $agent || true
grep -q "Now Playing helper started via nowplaying-helper" /tmp/agent.log || { cat /tmp/agent.log; fail "the helper in /usr/lib/quorbit was not started"; }

# The server as the README ("Run your own server") has a person try it: --init, start, an account
# by curl, the agent registered with its token, the device in the devices list. Its system unit
# and the sample coturn settings are shipped; the unit is not enabled.
[ -x /usr/bin/quorbit-server ] || fail "/usr/bin/quorbit-server missing"
for path in /usr/lib/systemd/system/quorbit-server.service /usr/share/doc/quorbit/examples/coturn-quorbit.conf; do
  [ -f "$path" ] || fail "$path missing"
done
! ls /etc/systemd/system/*.wants/quorbit-server.service 2>/dev/null || fail "the server unit was enabled"
grep -q "^use-auth-secret" /usr/share/doc/quorbit/examples/coturn-quorbit.conf || fail "coturn sample without use-auth-secret"
cd ~
quorbit-server --init ~/quorbit-server >/tmp/init.log 2>&1 || { cat /tmp/init.log; fail "--init failed"; }
grep -q "quorbit-server --config $HOME/quorbit-server/server.conf" /tmp/init.log || { cat /tmp/init.log; fail "--init names no command"; }
quorbit-server --config ~/quorbit-server/server.conf >/tmp/server.log 2>&1 &
server=$!
for _ in $(seq 50); do grep -q "listening on" /tmp/server.log && break; sleep 0.1; done
curl -sS --cacert ~/quorbit-server/cert.pem -d "{\"email\":\"me@example.com\",\"password\":\"a long password\"}" \
  https://localhost:8443/auth/v1/signup >/tmp/session.json || { cat /tmp/server.log; fail "sign-up failed"; }
token=$(python3 -c "import json; print(json.load(open(\"/tmp/session.json\"))[\"access_token\"])") || fail "no token: $(cat /tmp/session.json)"
SSL_CERT_FILE=~/quorbit-server/cert.pem SIGNALING_URL=https://localhost:8443 DEVICE_ID=my-pc \
  SIGNALING_TOKEN=$token quorbit-agent >/tmp/agent-remote.log 2>&1 &
agent=$!
for _ in $(seq 100); do grep -q "PAIRING CODE (from server)" /tmp/agent-remote.log && break; sleep 0.1; done
grep -q "PAIRING CODE (from server)" /tmp/agent-remote.log || { cat /tmp/agent-remote.log /tmp/server.log; fail "the agent did not register"; }
curl -sS --cacert ~/quorbit-server/cert.pem -H "Authorization: Bearer $token" https://localhost:8443/devices \
  | grep -q "\"device_id\":\"my-pc\"" || fail "the devices list lacks the agent"
kill $agent $server; wait $agent $server || true
! grep -q "$token" /tmp/server.log || fail "the server logged a token"

# The companion comes up from its installed place (its first screen waits for the user before it
# starts an agent) and writes nothing beside itself.
QT_QPA_PLATFORM=offscreen quorbit_desktop >/tmp/desktop.log 2>&1 &
desktop=$!
sleep 5
kill -0 $desktop 2>/dev/null || { cat /tmp/desktop.log; fail "the companion ended"; }
! grep -q "Tray init error: cannot" /tmp/desktop.log || { cat /tmp/desktop.log; fail "the companion misses its files"; }
kill $desktop; wait $desktop || true
[ ! -e /usr/bin/data ] || fail "the companion wrote beside itself in /usr/bin"

dpkg --purge quorbit >>/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "purge failed"; }
while read -r path; do
  [ -d "$path" ] || [ ! -e "$path" ] || fail "$path left behind"
done </tmp/installed.list
for dir in /usr/lib/quorbit /usr/share/quorbit /usr/share/doc/quorbit; do [ ! -e "$dir" ] || fail "$dir left behind"; done
'
# Whatever the root file system kept: only the package manager's and its triggers' bookkeeping,
# and folders that were there before.
leftover=$(cd "$scratch/upper" && find . -mindepth 1 | sed 's|^\./|/|' \
  | grep -Ev '^/(var/lib/dpkg|var/log|var/cache/man|var/cache/debconf)(/|$)|/icon-theme\.cache$|/mimeinfo\.cache$' \
  | while read -r path; do [ -d "$path" ] && [ -d "$scratch/upper$path" ] || echo "$path"; done)
if [ -n "$leftover" ]; then
  echo "deb_test: left on the root file system:" >&2
  echo "$leftover" >&2
  exit 1
fi
echo "deb_test: installed, paired with the agent, registered it with the server, started the companion, purged clean"
