# One X server for the whole run (capture, input, clipboard, windows), on the first free display.
if command -v Xvfb >/dev/null; then
  xvfb_fd_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$xvfb_fd_file" 2>/dev/null &
  xvfb_pid=$!
  on_exit "kill $xvfb_pid 2>/dev/null; rm -f $xvfb_fd_file"
  for _ in $(seq 100); do [ -s "$xvfb_fd_file" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$xvfb_fd_file")"
fi
