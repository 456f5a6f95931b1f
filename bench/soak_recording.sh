#!/usr/bin/env bash
# A long run of the whole station: nine synthetic cameras record continuously with one-minute
# splits for MINUTES (default 30). Every 30 s the resident memory of the program is sampled; at the
# end every recording is checked with ffprobe (readable, length) and every recorded picture's frame
# number is read back from the test pattern's counter strip, which tells exactly how many pictures
# were lost at each split (between the last picture of one file and the first of the next) and
# inside the files, and whether any picture was written twice.
#
# Prints the memory samples, the growth after warm-up (the first WARMUP_MINUTES, default 3) as a
# percentage of the first sample after it, and per camera the files, frames, pictures lost at splits
# (total and the largest at one split), lost inside files and repeated.
#
#   MINUTES=30 FPS=15 FORMAT=640x480 bench/soak_recording.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
minutes=${MINUTES:-30}
warmup=${WARMUP_MINUTES:-3}
fps=${FPS:-15}
format=${FORMAT:-640x480}
program="$build/app/KavroCCTV"
setup="$build/tools/kavro-setup"
regsvr="$build/tools/kavro-regsvr"
[ -x "$program" ] && [ -x "$setup" ] || { echo "build the program first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'kill -TERM $pid 2>/dev/null || true; rm -rf "$work"' EXIT
pid=
export KAVRO_COMMON_APPDATA="$work/data" KAVRO_USER_CONFIG="$work/config" KAVRO_RUN_DIR="$work/run"
export KAVRO_TEST_DEVICES=9 QT_QPA_PLATFORM=offscreen KAVRO_AUDIO_OUTPUT=null
mkdir -p "$KAVRO_RUN_DIR"
"$setup" --recordings "$work/rec" >/dev/null
"$regsvr" $(find "$build/filters" -name 'KavroCCTV*.so') >/dev/null
db="$KAVRO_COMMON_APPDATA/Kavro Software/Kavro CCTV/KavroCCTV.db"
/usr/bin/python3 - "$db" "$format" "$fps" <<'PY'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for i in range(1, 10):
    device = "Kavro Test Pattern" if i == 1 else f"Kavro Test Pattern #No.{i}"
    c.execute("UPDATE CamProps SET Enabled=1, VideoEnabled=1, AudioEnabled=0, VideoSource=?, VideoFormat=?, "
              "FPS=?, VideoPreview=1, Storing=1, MotionDetection=0, VoiceDetection=0 WHERE Id=?",
              (device, sys.argv[2], int(sys.argv[3]), i))
c.execute("UPDATE AppProps SET Autocap=1, SchedCap=0, TimeLimitEnabled=1, TimeLimit=1, SizeLimitEnabled=0")
c.commit()
PY

"$program" /NOSPLASH >"$work/out.txt" 2>&1 &
pid=$!
echo "station pid $pid: $minutes min, 9 cameras $format at $fps fps, one-minute files"
samples="$work/rss.txt"
start=$(date +%s)
end=$((start + minutes * 60))
while [ "$(date +%s)" -lt "$end" ]; do
  kill -0 $pid 2>/dev/null || { echo "the station ended early:" >&2; tail -20 "$work/out.txt" >&2; exit 1; }
  echo "$(( $(date +%s) - start )) $(awk '/VmRSS/ {print $2}' /proc/$pid/status)" >>"$samples"
  sleep 30
done
kill -TERM $pid
wait $pid || true
pid=

FORMAT="$format" /usr/bin/python3 - "$work/rec" "$samples" "$warmup" "$fps" <<'PY'
import glob, json, os, subprocess, sys
rec, samples, warmup, fps = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

print("\nresident memory (MiB) every 30 s:")
rows = [tuple(map(int, l.split())) for l in open(samples) if l.strip()]
print(" ".join(f"{kib / 1024:.0f}" for _, kib in rows))
after = [kib for t, kib in rows if t >= warmup * 60]
if len(after) >= 2:
    base = after[0]
    print(f"after warm-up ({warmup} min): first {base / 1024:.1f} MiB, last {after[-1] / 1024:.1f} MiB, "
          f"max {max(after) / 1024:.1f} MiB; growth {100 * (after[-1] - base) / base:+.1f} %, "
          f"max above first {100 * (max(after) - base) / base:+.1f} %")

width, height = map(int, os.environ.get("FORMAT", "640x480").split("x"))

def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    return float(json.loads(out.stdout)["format"].get("duration", 0))

def frame_numbers(path):
    # The counter strip below the bars: 16 cells, least significant bit on the left, each cell a
    # bright or dark square in the middle of its width. Cropping the strip's middle rows and
    # averaging each cell to one pixel gives about 125 for a set bit and about 30 for a clear one.
    strip_top = height - max(height // 8, 1)
    strip = height - strip_top
    cell = max((width // 16) & ~1, 2)
    inset = min(cell, strip) // 4
    crop = f"crop={cell * 16}:{strip - 2 * inset}:0:{strip_top + inset},scale=16:1:flags=area,format=gray"
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", crop, "-fps_mode", "passthrough", "-f", "rawvideo", "-"],
                         capture_output=True).stdout
    return [sum(1 << bit for bit in range(16) if raw[i + bit] > 80) for i in range(0, len(raw) - 15, 16)]

def lost_between(a, b):
    return (b - a - 1) % 65536

print(f"\n{'camera':>6} {'files':>5} {'unreadable':>10} {'frames':>7} {'frames/s':>8} "
      f"{'lost at splits':>14} {'largest':>7} {'lost inside':>11} {'repeated':>8}")
bad_total = 0
for cam in range(1, 10):
    files = sorted(glob.glob(os.path.join(rec, f"*-[[]Kamera_{cam}[]]-*.wmv")))
    lengths = {f: probe(f) for f in files}
    bad = [f for f in files if lengths[f] is None]
    bad_total += len(bad)
    good = [f for f in files if lengths[f] is not None]
    numbers = [frame_numbers(f) for f in good]
    numbers = [n for n in numbers if n]
    frames = sum(len(n) for n in numbers)
    seconds = sum(lengths[f] for f in good)
    splits = [lost_between(a[-1], b[0]) for a, b in zip(numbers, numbers[1:])]
    inside = sum(lost_between(x, y) for n in numbers for x, y in zip(n, n[1:]) if x != y)
    repeated = sum(1 for n in numbers for x, y in zip(n, n[1:]) if x == y)
    print(f"{cam:>6} {len(files):>5} {len(bad):>10} {frames:>7} {frames / seconds if seconds else 0:>8.1f} "
          f"{sum(splits):>14} {max(splits, default=0):>7} {inside:>11} {repeated:>8}")
sys.exit(1 if bad_total else 0)
PY
