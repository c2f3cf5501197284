# Protected secret storage for the companion's tests: a private D-Bus session bus with an unlocked
# gnome-keyring (Secret Service) whose files live in a throw-away folder.
if command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  keyring_home=$(mktemp -d)
  dbus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$dbus_info" | sed -n 1p)
  dbus_pid=$(echo "$dbus_info" | sed -n 2p)
  on_exit "kill $dbus_pid 2>/dev/null; rm -rf $keyring_home"
  printf quorbit-test | HOME=$keyring_home XDG_DATA_HOME=$keyring_home/data XDG_RUNTIME_DIR=$keyring_home \
    gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  on_exit "kill $! 2>/dev/null"
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
    sleep 0.05
  done
fi
