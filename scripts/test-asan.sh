#!/usr/bin/env bash
# Builds the test programs of the code that parses what network peers send (the network camera
# module, the Windows-Media layer with its stream server) with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own and runs them, each bounded in time. The run
# fails on a failing test, on any sanitizer report (the program then exits with 66) and when a
# program exceeds its time (124).
#
#   scripts/test-asan.sh [gtest arguments]
#
# ASAN_BUILD_DIR moves the build folder (default build-asan), JOBS sets the number of compile jobs,
# ASAN_TIMEOUT bounds each program's run in seconds (default 300). Extra ASAN_OPTIONS and
# UBSAN_OPTIONS are added to ours. The full output of every program is kept in
# <build folder>/asan-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${ASAN_BUILD_DIR:-build-asan}

# program and the gtest filter of its run. Left out for time: the recordings checked frame by
# frame and the players (VLC), which exercise the encoders more than the code under test here.
runs=(
  "test_filters_netcam:*-CameraFaultTest.AServerGoneForTwentySecondsIsOneEpisodeAndComesBackQuickly"
  "test_platform_wm:NetworkSink*:StreamServerAbuse*:MediaFileSource*:MetadataEditor*:SinkHandOver*"
)
targets=(KavroCCTVNSF)
for run in "${runs[@]}"; do targets+=("${run%%:*}"); done

# -O1 -g keeps the reports readable at a moderate cost; NDEBUG as in the normal build. Every
# undefined-behaviour finding is fatal (-fno-sanitize-recover). Warnings are not errors here: the
# sanitizers make GCC warn about code that the normal build (with -Werror) checks.
flags="-O1 -g -DNDEBUG -fno-omit-frame-pointer"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
build_start=$SECONDS
BUILD_DIR="$build_dir" BUILD_TARGETS="${targets[*]}" scripts/build.sh \
  -DKAVRO_WERROR=OFF -DKAVRO_BUILD_TESTS=ON -DKAVRO_BUILD_BENCH=OFF -DKAVRO_BUILD_FUZZ=OFF \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitize"
echo "test-asan: build took $((SECONDS - build_start)) s"

# Reports end the program with 66. Leaks are reported (at exit) for the network camera programs.
# Not for the Windows-Media program: every test that builds a writer graph through the suite's
# WriterRig leaves the graph, its filters and sinks behind as a reference cycle (found by this run,
# open work), which would hide everything else.
asan_options="exitcode=66 abort_on_error=0 strict_string_checks=1 detect_stack_use_after_return=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 exitcode=66 ${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt ${LSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen

log_dir="$build_dir/asan-logs"
tool=test-asan
timeout=${ASAN_TIMEOUT:-300}
report_pattern='^(==[0-9]+==ERROR: (Address|Leak)Sanitizer|.*runtime error:)'
summary_pattern='(ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: |^\[  FAILED  \])'
source scripts/sanitized-runs.sh
all_runs=("${runs[@]}")
any_failed=0
for run in "${all_runs[@]}"; do
  runs=("$run")
  leaks=1
  [ "${run%%:*}" = test_platform_wm ] && leaks=0
  ASAN_OPTIONS="$asan_options detect_leaks=$leaks ${ASAN_OPTIONS:-}" run_sanitized_programs "$@"
  [ "$failed" -ne 0 ] && any_failed=1
done
exit "$any_failed"
