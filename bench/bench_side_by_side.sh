#!/usr/bin/env bash
# The network camera path side by side with Motion (Debian package "motion"), in one run on the
# same camera: a local motion-JPEG camera server (640x480, 25 fps) feeds 1 and then 9 cameras of
# the station (detection on, the 3x3 view shown, recording at the 25 fps profile) and then of
# Motion (emulated motion, so it records all the time, msmpeg4 at the same bit rate). For each it
# prints the CPU time per camera-frame, where the frames are the ones really recorded (read back
# with ffprobe), the ratio station / Motion, and the resident memory; then the PSNR of the
# station's one-camera recording against the pictures the camera sent (Motion's recordings repeat
# and skip pictures, so a picture-by-picture comparison does not apply to them).
#
#   bench/bench_side_by_side.sh [BUILD_DIR]   (default: build)
#
# SECONDS_TO_RUN (default 30) is the measured time of each run; ROUNDS (default 1) how many times
# each camera count runs, the programs one after the other in every round, and the medians of the
# rounds are printed at the end (on a busy or virtual machine one run of a program varies by 10-20 %
# from the next, so single rounds do not separate close results); CAMERAS (default "1 9") the
# camera counts; PROGRAMS (default "station motion") which programs run: "ffmpeg" is ffmpeg alone
# reading the camera and encoding WMV2 in ASF at the same bit rate. CAMERA=rtsp makes the camera
# the suite's RTSP server (H.264, 640x480, 25 fps, the moving ball) instead of motion JPEG; the
# PSNR comparison then does not apply. PREVIEW=0 runs the station with its preview off (what the
# camera path costs without painting; the goal is measured with it on). With PERF_OUT set, the
# station's measured time is also sampled by perf into PERF_OUT-<cameras>.data (its figures then
# carry perf's own cost). Motion is installed with apt-get when it is missing (root needed then).
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build=$(realpath "${1:-build}")
seconds=${SECONDS_TO_RUN:-30}
rounds=${ROUNDS:-1}
counts=${CAMERAS:-1 9}
programs=${PROGRAMS:-station motion}
camera=${CAMERA:-mjpeg}
preview=${PREVIEW:-1}
program="$build/app/KavroCCTV"
setup="$build/tools/kavro-setup"
regsvr="$build/tools/kavro-regsvr"
[ -x "$program" ] && [ -x "$setup" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 2; }
if [[ " $programs " == *" motion "* ]] && ! command -v motion >/dev/null; then
  echo "installing motion from Debian..." >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y motion >/dev/null
fi
motion_bin=$(command -v motion || true)

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The camera: 50 pictures of a moving test scene, looped at 25 a second on every connection.
ffmpeg -v error -f lavfi -i "testsrc2=size=640x480:rate=25" -frames:v 50 -q:v 5 "$work/p%02d.jpg"
python3 - "$work" <<'PY'
import json, sys, glob
work = sys.argv[1]
files = sorted(glob.glob(work + "/p*.jpg"))
json.dump({"routes": {"/cam.mjpg": {"kind": "mjpeg", "fps": 25, "files": files}}}, open(work + "/camera.json", "w"))
PY
if [ "$camera" = rtsp ]; then
  /usr/bin/python3 "$source_dir/tests/filters/netcam/rtsp_server.py" --codec h264 --size 640x480 --fps 25 \
    >"$work/port" &
else
  python3 "$source_dir/tests/filters/netcam/camera_server.py" "$work/camera.json" >"$work/port" &
fi
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
url="http://127.0.0.1:$port/cam.mjpg"
[ "$camera" = rtsp ] && url="rtsp://127.0.0.1:$port/stream"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
# Video frames in the recordings under a folder, read back with ffprobe.
frames_in() {
  local total=0 n
  while IFS= read -r -d '' f; do
    n=$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f" \
      2>/dev/null | head -1)
    total=$((total + ${n:-0}))
  done < <(find "$1" -type f \( -name '*.wmv' -o -name '*.avi' -o -name '*.mkv' \) -print0)
  echo "$total"
}
# Waits until a folder holds `count` recordings (at most 60 s).
wait_files() {
  for _ in $(seq 1 120); do
    [ "$(find "$1" -type f \( -name '*.wmv' -o -name '*.avi' \) 2>/dev/null | wc -l)" -ge "$2" ] && return 0
    sleep 0.5
  done
  return 1
}
# Measures a started process: CPU over the measured time, memory at its end; then stops it.
# Prints "<cpu seconds> <rss KiB>".
measure() {
  local pid=$1 perf_file=${2:-} t0 t1 rss
  t0=$(cpu_ticks "$pid")
  if [ -n "$perf_file" ]; then
    perf record -q -F 499 -g -p "$pid" -o "$perf_file" -- sleep "$seconds" 2>/dev/null
  else
    sleep "$seconds"
  fi
  t1=$(cpu_ticks "$pid")
  rss=$(rss_kib "$pid")
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(echo "($t1 - $t0) / $hz" | bc -l) $rss"
}

run_station() {
  local n=$1 dir="$work/station-$1"
  mkdir -p "$dir/run" "$dir/rec"
  (
    export KAVRO_COMMON_APPDATA="$dir/data" KAVRO_USER_CONFIG="$dir/config" KAVRO_RUN_DIR="$dir/run"
    export QT_QPA_PLATFORM=offscreen KAVRO_AUDIO_OUTPUT=null
    "$setup" --recordings "$dir/rec" >/dev/null
    "$regsvr" $(find "$build/filters" -name 'KavroCCTV*.so') >/dev/null
    /usr/bin/python3 - "$KAVRO_COMMON_APPDATA/Kavro Software/Kavro CCTV/KavroCCTV.db" "$n" "$url" "$dir/rec/" \
      "$preview" <<'PY'
import sqlite3, sys
db, n, url, rec, preview = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
c = sqlite3.connect(db)
c.execute("UPDATE CamProps SET Enabled=0")
for i in range(1, n + 1):
    c.execute("UPDATE CamProps SET Enabled=1, VideoEnabled=1, AudioEnabled=0, VideoSource='Kavro Network Camera', "
              "IPCamURL=?, FPS=25, VideoPreview=?, Storing=1, MotionDetection=1, MotionDetectionLevel=5, "
              "VoiceDetection=0, RecordingQuality=3, RecordingOutput=? WHERE Id=?", (url, preview, rec, i))
c.execute("UPDATE AppProps SET Autocap=1, TimeLimitEnabled=0, SizeLimitEnabled=0, LastView=?",
          ("bb19" if n > 1 else "bb1",))
c.commit()
PY
    "$program" /NOSPLASH >"$dir/out.txt" 2>&1 &
    pid=$!
    wait_files "$dir/rec" "$n" || echo "station: not every camera records" >&2
    measure "$pid" "${PERF_OUT:+$PERF_OUT-$n.data}" >"$dir/result"
  )
  echo "$(cat "$dir/result") $(frames_in "$dir/rec")"
}

run_motion() {
  local n=$1 dir="$work/motion-$1"
  mkdir -p "$dir/rec"
  {
    echo "daemon off"
    echo "setup_mode off"
    echo "log_level 4"
    echo "log_file $dir/motion.log"
    echo "pid_file $dir/motion.pid"
    echo "webcontrol_port 0"
    for i in $(seq 1 "$n"); do echo "camera $dir/cam$i.conf"; done
  } >"$dir/motion.conf"
  for i in $(seq 1 "$n"); do
    cat >"$dir/cam$i.conf" <<EOF
camera_id $i
netcam_url $url
width 640
height 480
framerate 25
emulate_motion on
picture_output off
movie_output on
movie_codec msmpeg4
movie_bps 1436000
movie_quality 0
movie_max_time 0
stream_port 0
target_dir $dir/rec
movie_filename cam$i-%Y%m%d%H%M%S
EOF
  done
  "$motion_bin" -n -c "$dir/motion.conf" >"$dir/out.txt" 2>&1 &
  local pid=$!
  wait_files "$dir/rec" "$n" || echo "motion: not every camera records" >&2
  local result
  result=$(measure "$pid")
  echo "$result $(frames_in "$dir/rec")"
}

# ffmpeg alone: every camera read and encoded WMV2 in ASF at the profile's bit rate and 25 fps.
run_ffmpeg() {
  local n=$1 dir="$work/ffmpeg-$1" args=() i
  mkdir -p "$dir/rec"
  for i in $(seq 1 "$n"); do
    [ "$camera" = rtsp ] && args+=(-rtsp_transport tcp)
    args+=(-i "$url")
  done
  for i in $(seq 1 "$n"); do
    args+=(-map "$((i - 1)):v" -an -c:v wmv2 -b:v 1436k -r 25 -f asf "$dir/rec/cam$i.wmv")
  done
  ffmpeg -nostdin -v error "${args[@]}" >"$dir/out.txt" 2>&1 &
  local pid=$!
  wait_files "$dir/rec" "$n" || echo "ffmpeg: not every camera records" >&2
  local result
  result=$(measure "$pid")
  echo "$result $(frames_in "$dir/rec")"
}

# PSNR (dB, all planes, ffmpeg's psnr filter) of a recording against the camera's pictures: frame
# SKIP of the recording is matched to the picture it shows, then the following frames are
# compared with the pictures in the camera's order. Empty when the file cannot be read.
psnr_of() {
  local file=$1 dir=$2 skip=50 count=250 best=0 best_db=0 k db
  ffmpeg -v error -i "$file" -vf "select=eq(n\,$skip)" -frames:v 1 -y "$dir/probe.png" 2>/dev/null || return 0
  for k in $(seq 1 50); do
    db=$(ffmpeg -i "$dir/probe.png" -i "$work/p$(printf %02d "$k").jpg" -lavfi "[0:v]format=yuv420p[a];[1:v]format=yuv420p[b];[a][b]psnr" \
      -f null - 2>&1 | sed -n 's/.*average:\([0-9.]*\).*/\1/p' | tail -1)
    if [ -n "$db" ] && [ "$(echo "$db > $best_db" | bc -l)" = 1 ]; then best=$k best_db=$db; fi
  done
  [ "$best" -gt 0 ] || return 0
  : >"$dir/pictures.txt"
  for i in $(seq 0 $((count - 1))); do
    printf "file '%s'\nduration 0.04\n" "$work/p$(printf %02d $(((best - 1 + i) % 50 + 1))).jpg" >>"$dir/pictures.txt"
  done
  ffmpeg -i "$file" -f concat -safe 0 -i "$dir/pictures.txt" -lavfi \
    "[0:v]select=gte(n\,$skip),setpts=N/25/TB,format=yuv420p[a];[1:v]setpts=N/25/TB,format=yuv420p[b];[a][b]psnr=shortest=1" \
    -frames:v "$count" -f null - 2>&1 | sed -n 's/.*average:\([0-9.]*\).*/\1/p' | tail -1
}

# Median of numbers given as arguments.
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
declare -A per_frame ratios
printf '%-8s %-8s %12s %10s %10s %12s\n' cameras program "CPU/frame" frames "RSS MiB" ratio
for round in $(seq 1 "$rounds"); do
for n in $counts; do
  s_per=0 m_per=0
  [ "$rounds" -gt 1 ] && printf 'round %d of %d\n' "$round" "$rounds"
  if [[ " $programs " == *" station "* ]]; then
    rm -rf "$work/station-$n"
    read -r s_cpu s_rss s_frames <<<"$(run_station "$n")"
    s_per=$(echo "$s_cpu * 1000 / ($s_frames + 0.000001)" | bc -l)
    printf '%-8s %-8s %9.3f ms %10d %10d\n' "$n" station "$s_per" "$s_frames" "$((s_rss / 1024))"
    per_frame[station-$n]+="$s_per "
  fi
  if [[ " $programs " == *" motion "* ]]; then
    rm -rf "$work/motion-$n"
    read -r m_cpu m_rss m_frames <<<"$(run_motion "$n")"
    m_per=$(echo "$m_cpu * 1000 / ($m_frames + 0.000001)" | bc -l)
    ratio=$(echo "$s_per / ($m_per + 0.000001)" | bc -l)
    printf '%-8s %-8s %9.3f ms %10d %10d %12.2f\n' "$n" motion "$m_per" "$m_frames" "$((m_rss / 1024))" "$ratio"
    per_frame[motion-$n]+="$m_per "
    ratios[$n]+="$ratio "
  fi
  if [[ " $programs " == *" ffmpeg "* ]]; then
    rm -rf "$work/ffmpeg-$n"
    read -r f_cpu f_rss f_frames <<<"$(run_ffmpeg "$n")"
    f_per=$(echo "$f_cpu * 1000 / ($f_frames + 0.000001)" | bc -l)
    printf '%-8s %-8s %9.3f ms %10d %10d %12.2f\n' "$n" ffmpeg "$f_per" "$f_frames" "$((f_rss / 1024))" \
      "$(echo "$s_per / ($f_per + 0.000001)" | bc -l)"
  fi
  printf '%-8s expected frames per program: %d (%d s x 25 fps x %d)\n' "$n" "$((seconds * 25 * n))" "$seconds" "$n"
done
done
if [ "$rounds" -gt 1 ]; then
  printf 'medians of %d rounds\n' "$rounds"
  for n in $counts; do
    for p in station motion; do
      # shellcheck disable=SC2086
      [ -n "${per_frame[$p-$n]:-}" ] && printf '%-8s %-8s %9.3f ms\n' "$n" "$p" "$(median ${per_frame[$p-$n]})"
    done
    # shellcheck disable=SC2086
    [ -n "${ratios[$n]:-}" ] && printf '%-8s ratio station / motion: median %.2f, rounds %s\n' "$n" \
      "$(median ${ratios[$n]})" "$(printf '%.2f ' ${ratios[$n]})"
  done
fi

# Recorded quality at the profile's bit rate, from the one-camera run.
if [[ " $programs " == *" station "* ]] && [ "$camera" != rtsp ]; then
  file=$(find "$work/station-1" -type f -name '*.wmv' -printf '%s %p\n' 2>/dev/null | sort -n | tail -1 | cut -d' ' -f2-)
  [ -n "$file" ] && printf 'PSNR of the station recording against the camera pictures: %s dB\n' \
    "$(psnr_of "$file" "$work/station-1")"
fi
