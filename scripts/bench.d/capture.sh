# Screen capture on the test X server: our mirror frame and screenshot beside ffmpeg's x11grab
# scaled to 960 wide and encoded as MJPEG, both counted in frames per CPU-second.
set -euo pipefail
frames=200
root_size=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}' || true)
echo "display $DISPLAY ${root_size:-1920x1080}"
# Something on the screen that is not flat, so JPEG has work to do.
xsetroot -mod 16 16 -fg '#d04a2a' -bg '#2a6fd0'

"$QUORBIT_BENCH_BIN/bench_capture" --benchmark_counters_tabular=true

out=$(mktemp --suffix=.mjpeg)
trap 'rm -f "$out"' EXIT
# CPU seconds (user + system) of one ffmpeg run of $2 frames at -q:v $1.
ffmpeg_cpu() {
  local TIMEFORMAT='%U %S'
  { time ffmpeg -loglevel error -nostdin -f x11grab -framerate 1000 -draw_mouse 0 \
      -video_size "${root_size:-1920x1080}" -i "$DISPLAY" -frames:v "$2" -vf scale=960:-1 \
      -c:v mjpeg -q:v "$1" -f mjpeg -y "$out" >/dev/null; } 2>&1 | awk '{print $1 + $2}'
}
# ffmpeg spends a quarter of a second starting up; the difference between a short and a long run
# is what each further frame costs, the figure to set beside ours.
for q in 5 10; do
  short=$(ffmpeg_cpu "$q" "$frames")
  long=$(ffmpeg_cpu "$q" $((frames * 5)))
  awk -v f="$((frames * 4))" -v short="$short" -v long="$long" -v q="$q" -v bytes="$(stat -c %s "$out")" -v n="$((frames * 5))" 'BEGIN {
    cpu = long - short
    printf "ffmpeg x11grab scale=960:-1 mjpeg -q:v %-2s  cpu %.2f ms/frame  %.1f frames per CPU-second  %.1f KiB/frame (start-up excluded)\n",
      q, cpu / f * 1000, f / cpu, bytes / n / 1024 }'
done
