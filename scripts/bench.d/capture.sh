# Screen capture on the test X server: our mirror frame and screenshot beside ffmpeg's x11grab
# scaled to 960 wide and encoded as MJPEG, both counted in frames per CPU-second. The machine's
# speed drifts, so three rounds each set both side by side.
set -euo pipefail
frames=200
root_size=$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2}' || true)
echo "display $DISPLAY ${root_size:-1920x1080}"
# Something on the screen that is not flat, so JPEG has work to do.
xsetroot -mod 16 16 -fg '#d04a2a' -bg '#2a6fd0'

out=$(mktemp --suffix=.mjpeg)
figures=$(mktemp --suffix=.json)
trap 'rm -f "$out" "$figures"' EXIT
# CPU seconds (user + system) of one ffmpeg run of $2 frames at -q:v $1.
ffmpeg_cpu() {
  local TIMEFORMAT='%U %S'
  { time ffmpeg -loglevel error -nostdin -f x11grab -framerate 1000 -draw_mouse 0 \
      -video_size "${root_size:-1920x1080}" -i "$DISPLAY" -frames:v "$2" -vf scale=960:-1 \
      -c:v mjpeg -q:v "$1" -f mjpeg -y "$out" >/dev/null; } 2>&1 | awk '{print $1 + $2}'
}

for round in 1 2 3; do
  echo "-- round $round"
  # The table shows 1433 as "1.43345k"; the figure is read from the JSON file instead.
  "$QUORBIT_BENCH_BIN/bench_capture" --benchmark_counters_tabular=true \
    --benchmark_out="$figures" --benchmark_out_format=json
  ours=$(/usr/bin/python3 -c 'import json, sys
print(next(b["frames_per_cpu_s"] for b in json.load(open(sys.argv[1]))["benchmarks"] if b["name"].startswith("CaptureScreenMirrorFrame")))' "$figures")
  # ffmpeg spends a quarter of a second starting up: a whole 200-frame run counts it, the
  # difference between a short and a long run does not.
  for q in 5 10; do
    short=$(ffmpeg_cpu "$q" "$frames")
    long=$(ffmpeg_cpu "$q" $((frames * 5)))
    awk -v f="$frames" -v short="$short" -v long="$long" -v q="$q" -v ours="$ours" \
        -v bytes="$(stat -c %s "$out")" 'BEGIN {
      whole = f / short; each = 4 * f / (long - short)
      printf "ffmpeg x11grab scale=960:-1 mjpeg -q:v %-2s  %.1f KiB/frame  frames per CPU-second: %.1f in a whole run (ours %.2fx), %.1f start-up excluded (ours %.2fx)\n",
        q, bytes / (5 * f) / 1024, whole, ours / whole, each, ours / each }'
  done
done 2>&1
