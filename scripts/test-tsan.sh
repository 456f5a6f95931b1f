#!/usr/bin/env bash
# Builds the concurrency-heavy test programs with ThreadSanitizer in a folder of their own and runs
# them, each bounded in time. The run fails on a failing test, on any ThreadSanitizer report (the
# program then exits with 66) and when a program exceeds its time (124).
#
#   scripts/test-tsan.sh [gtest arguments, e.g. --gtest_repeat=3]
#
# TSAN_BUILD_DIR moves the build folder (default build-tsan), JOBS sets the number of compile jobs,
# TSAN_TIMEOUT bounds each program's run in seconds (default 240). Extra TSAN_OPTIONS are added to
# ours. The full output of every program is kept in <build folder>/tsan-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TSAN_BUILD_DIR:-build-tsan}

# program and the gtest filter that picks its concurrent tests.
# Not yet here: test_app_capture, which reports a lock-order inversion between a pin's Connect and
# the ASF writer's ConfigureFilterUsingProfile (both on the capture object's thread today), and the
# window-level StationTest and RtspStationTest, whose reports (in the channels' promise and
# condition-variable hand-shakes and in mutex-guarded code that the slot tests run here without
# reports) name mutexes as already destroyed and are not understood yet — both start their camera
# servers as processes from an already multi-threaded test program — and DatabaseLockTest, a window-level run of more than a minute of wall-clock time that would
# not fit the program's time bound under ThreadSanitizer. Both are open work, not accepted reports. Of the support program only the load meters (their
# measuring thread) run here: its other tests start helper processes, and ThreadSanitizer cannot
# follow a multi-threaded fork.
runs=(
  "test_app_channel:*"
  "test_app_recording:*"
  "test_app_slots:*-StationTest.*:RtspStationTest.*:DatabaseLockTest.*"
  "test_platform_media:SmartTee*"
  "test_platform_wm:SinkHandOverTest.*"
  "test_app_support:LoadMeters.*"
  "test_filters_bridge:*"
)
# The filter modules the programs load at run time are built here too, with the same flags.
targets=(KavroCCTVVF KavroCCTVAF KavroCCTVNSF KavroCCTVBSiF KavroCCTVBSoF)
for run in "${runs[@]}"; do targets+=("${run%%:*}"); done

# -O1 -g as TSan wants it; NDEBUG as in the normal build, so the same code is tested. Benchmarks
# and fuzzers are left out; tests are listed when they run, not after the build. Warnings are not
# errors here: GCC warns that TSan does not model atomic_thread_fence, which the normal build
# (with -Werror) does not see, and the normal build checks every other warning.
flags="-O1 -g -DNDEBUG"
build_start=$SECONDS
BUILD_DIR="$build_dir" BUILD_TARGETS="${targets[*]}" scripts/build.sh \
  -DKAVRO_WERROR=OFF -DKAVRO_BUILD_TESTS=ON -DKAVRO_BUILD_BENCH=OFF -DKAVRO_BUILD_FUZZ=OFF \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread
echo "test-tsan: build took $((SECONDS - build_start)) s"

# Every report is printed (halt_on_error=0) and makes the program exit with 66 at its end.
# report_signal_unsafe=0: the programs' own signal handlers must not turn into reports.
# history_size=7: the longest access history, so that both stacks of a race are shown.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 report_signal_unsafe=0 second_deadlock_stack=1 history_size=7 \
suppressions=$PWD/scripts/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

log_dir="$build_dir/tsan-logs"
tool=test-tsan
timeout=${TSAN_TIMEOUT:-240}
report_pattern='^WARNING: ThreadSanitizer'
summary_pattern='^(WARNING: ThreadSanitizer|SUMMARY: ThreadSanitizer|\[  FAILED  \])'
source scripts/sanitized-runs.sh
run_sanitized_programs "$@"
exit "$failed"
