#!/usr/bin/env bash
# The whole station under load: the program runs headless with nine synthetic 640x480 cameras at
# 25 fps recording continuously for SECONDS (default 30) and prints the CPU time it spent per
# camera-frame (the frames really recorded, read back with ffprobe) and its resident memory. As a
# reference measured in the same run, ffmpeg encodes as many 640x480 frames to WMV (wmv2) from its
# own test source (the cameras record with the 25 fps profile "Wysoka"); the ratio compares the
# station's CPU per camera-frame with ffmpeg's CPU per frame.
#
#   bench/bench_station.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
seconds=${SECONDS_TO_RUN:-30}
program="$build/app/KavroCCTV"
setup="$build/tools/kavro-setup"
regsvr="$build/tools/kavro-regsvr"
[ -x "$program" ] && [ -x "$setup" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KAVRO_COMMON_APPDATA="$work/data" KAVRO_USER_CONFIG="$work/config" KAVRO_RUN_DIR="$work/run"
export KAVRO_TEST_DEVICES=9 QT_QPA_PLATFORM=offscreen KAVRO_AUDIO_OUTPUT=null
mkdir -p "$KAVRO_RUN_DIR"
"$setup" --recordings "$work/rec" >/dev/null
"$regsvr" $(find "$build/filters" -name 'KavroCCTV*.so') >/dev/null
db="$KAVRO_COMMON_APPDATA/Kavro Software/Kavro CCTV/KavroCCTV.db"
/usr/bin/python3 - "$db" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for i in range(1, 10):
    device = "Kavro Test Pattern" if i == 1 else f"Kavro Test Pattern #No.{i}"
    c.execute("UPDATE CamProps SET Enabled=1, VideoEnabled=1, AudioEnabled=0, VideoSource=?, VideoFormat=?, "
              "FPS=25, VideoPreview=1, Storing=1, MotionDetection=0, VoiceDetection=0, RecordingQuality=3 "
              "WHERE Id=?",
              (device, "640x480", i))
c.execute("UPDATE AppProps SET Autocap=1, TimeLimitEnabled=0, SizeLimitEnabled=0")
c.commit()
PY

# Ticks of CPU time (user + system) of a process, from /proc/<pid>/stat.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }

"$program" /NOSPLASH >"$work/out.txt" 2>&1 &
pid=$!
# Loading and the capture switch: wait until every camera has opened a file.
for _ in $(seq 1 120); do
  [ "$(find "$work/rec" -name '*.wmv' 2>/dev/null | wc -l)" -ge 9 ] && break
  sleep 0.5
done
files=$(find "$work/rec" -name '*.wmv' | wc -l)
t0=$(cpu_ticks $pid)
sleep "$seconds"
t1=$(cpu_ticks $pid)
rss=$(rss_kib $pid)
kill -TERM $pid
wait $pid || true
hz=$(getconf CLK_TCK)
# The frames the cameras really recorded while measured, read back from the files (whole files,
# so a little more than the measured window: the per-frame figure errs on the cheap side by the
# loading seconds at most).
recorded=0
for f in "$work"/rec/*.wmv; do
  n=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f")
  recorded=$((recorded + ${n:-0}))
done
frames=$((9 * 25 * seconds))
[ "$recorded" -gt 0 ] || { echo "no frame was recorded" >&2; exit 1; }
station=$(echo "($t1 - $t0) / $hz / $recorded" | bc -l)

# Reference: ffmpeg encoding the same number of frames (one stream) to wmv2 in ASF.
ref_frames=$recorded
ref_time=$( { /usr/bin/time -f '%U %S' ffmpeg -v error -f lavfi -i "testsrc2=size=640x480:rate=25" \
    -frames:v "$ref_frames" -pix_fmt yuv420p -c:v wmv2 -b:v 1M -f asf -y "$work/ref.wmv"; } 2>&1 | tail -1)
ref=$(echo "$ref_time" | awk -v n="$ref_frames" '{printf "%.9f", ($1 + $2) / n}')

printf 'recording files opened: %d of 9\n' "$files"
printf 'station CPU per camera-frame: %.6f s (%d frames recorded, %d expected in %d s)\n' \
  "$station" "$recorded" "$frames" "$seconds"
printf 'ffmpeg CPU per frame (wmv2 640x480): %.6f s\n' "$ref"
printf 'ratio: %.2f\n' "$(echo "$station / $ref" | bc -l)"
printf 'resident memory: %d MiB\n' "$((rss / 1024))"
