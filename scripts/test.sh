#!/usr/bin/env bash
# THE test command: installs the dependencies, builds with warnings as errors and runs every test,
# then runs the concurrency-heavy test programs under ThreadSanitizer (scripts/test-tsan.sh, in its
# own build folder) and the network-facing test programs under AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/test-asan.sh, likewise). The exit code is ctest's (124 when
# the whole ctest run exceeds TEST_TIMEOUT seconds), else the ThreadSanitizer run's, else the
# AddressSanitizer run's; SKIP_TSAN=1 and SKIP_ASAN=1 leave those runs out.
#
#   scripts/test.sh [ctest arguments, e.g. -R Inspect]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh --werror -DKAVRO_BUILD_TESTS=ON

set +e
timeout "${TEST_TIMEOUT:-3600}" ctest --test-dir "${BUILD_DIR:-build}" -j2 --output-on-failure --timeout 600 "$@"
rc=$?
tsan_rc=0
if [ "${SKIP_TSAN:-}" != 1 ]; then
  scripts/test-tsan.sh
  tsan_rc=$?
fi
asan_rc=0
if [ "${SKIP_ASAN:-}" != 1 ]; then
  scripts/test-asan.sh
  asan_rc=$?
fi
set -e
[ "$rc" -ne 0 ] && exit "$rc"
[ "$tsan_rc" -ne 0 ] && exit "$tsan_rc"
exit "$asan_rc"
