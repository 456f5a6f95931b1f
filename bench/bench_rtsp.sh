#!/usr/bin/env bash
# An RTSP camera (the suite's GStreamer server: H.264, 640x480, 25 fps) through the station (one
# camera: receive, decode, preview, detection, WMV recording) against ffmpeg alone reading the
# same stream and encoding it to WMV2 at the same bit rate: CPU time per recorded camera-frame of
# each and their ratio, in one run (bench_side_by_side.sh with CAMERA=rtsp).
#
#   bench/bench_rtsp.sh [BUILD_DIR]   (default: build; SECONDS_TO_RUN as there, default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
CAMERA=rtsp CAMERAS=${CAMERAS:-1} PROGRAMS=${PROGRAMS:-station ffmpeg} exec bench/bench_side_by_side.sh "$@"
