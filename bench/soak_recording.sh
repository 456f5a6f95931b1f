#!/usr/bin/env bash
# A long run of the whole station: nine synthetic cameras record continuously with one-minute
# splits for MINUTES (default 30). Every 30 s the resident memory of the program is sampled; at the
# end every recording is checked with ffprobe (readable, length, frames) and the gap at each split is
# measured from the files' stamped start times (Title, to the millisecond) and lengths. A file's
# stamp is the moment it was opened, and its length counts from its first key frame, which comes
# later; so the gap is an upper bound of what a split lost, not a count of lost frames (the frame
# rate per camera over all its files tells that).
#
# Prints the memory samples, the growth after warm-up (the first WARMUP_MINUTES, default 3) as a
# percentage of the first sample after it, and per camera the files, frames and the largest gap at a
# split.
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

/usr/bin/python3 - "$work/rec" "$samples" "$warmup" "$fps" <<'PY'
import glob, json, os, re, subprocess, sys
from datetime import datetime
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

def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "format=duration:format_tags=title:stream=nb_read_frames", "-of", "json", path],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None
    j = json.loads(out.stdout)
    title = j.get("format", {}).get("tags", {}).get("title", "")
    m = re.search(r"Sekwencja (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d):(\d{3})", title)
    start = datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S").timestamp() + int(m.group(2)) / 1000 if m else None
    return (float(j["format"].get("duration", 0)), int(j["streams"][0].get("nb_read_frames", 0)), start)

print(f"\n{'camera':>6} {'files':>5} {'unreadable':>10} {'frames':>7} {'frames/s':>8} {'largest stamp gap':>18}")
bad_total = 0
for cam in range(1, 10):
    files = sorted(glob.glob(os.path.join(rec, f"*-[[]Kamera_{cam}[]]-*.wmv")))
    infos = [(f, probe(f)) for f in files]
    bad = [f for f, i in infos if i is None]
    bad_total += len(bad)
    good = [i for _, i in infos if i is not None]
    frames = sum(i[1] for i in good)
    seconds = sum(i[0] for i in good)
    gaps = [b[2] - (a[2] + a[0]) for a, b in zip(good, good[1:]) if a[2] is not None and b[2] is not None]
    gap = f"{max(gaps) * 1000:.0f} ms ({max(gaps) * fps:.1f} frames)" if gaps else "-"
    print(f"{cam:>6} {len(files):>5} {len(bad):>10} {frames:>7} {frames / seconds if seconds else 0:>8.1f} {gap:>18}")
sys.exit(1 if bad_total else 0)
PY
