# The volume commands' round trip through the Windows agent under Wine (Core Audio in-process)
# beside get_brightness, which still starts powershell.exe per call, here the stand-in: what a
# process start per command costs under Wine, at least.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "skipped: no Wine prefix (Wine or the Windows build is missing)"
  exit 0
fi
"$QUORBIT_BENCH_BIN/bench_windows_volume" --benchmark_counters_tabular=true
cat <<'NOTE'
Not shown here: what PowerShell itself costs. The stand-in is a small native program; a real
powershell.exe loads .NET and, on the old volume path, compiled a C# declaration on every call
(about 0.6 to 1.5 s on a PC, twice for mute). Wine's process start and its Core Audio (which
refuses to set a level) are not Windows': the figures compare the two paths on this machine only.
NOTE
