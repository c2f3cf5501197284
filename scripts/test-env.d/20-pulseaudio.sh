# A real sound server with one null sink, so volume and mute run through pactl for real.
if command -v pulseaudio >/dev/null; then
  pulse_dir=$(mktemp -d)
  HOME="$pulse_dir" XDG_RUNTIME_DIR="$pulse_dir" pulseaudio --daemonize=no -n --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --log-target=stderr \
    --load="module-null-sink sink_name=quorbit_test" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$pulse_dir/native" 2>/dev/null &
  pulse_pid=$!
  on_exit "kill $pulse_pid 2>/dev/null; rm -rf $pulse_dir"
  export PULSE_SERVER="unix:$pulse_dir/native"
  for _ in $(seq 100); do [ -S "$pulse_dir/native" ] && break; sleep 0.05; done
fi
