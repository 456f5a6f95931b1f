#!/usr/bin/env bash
# THE test command: installs the dependencies, builds with warnings as errors and runs every test,
# then runs the concurrency-heavy test programs under ThreadSanitizer (scripts/test-tsan.sh, in its
# own build folder). The exit code is ctest's (124 when the whole ctest run exceeds TEST_TIMEOUT
# seconds), else the ThreadSanitizer run's; SKIP_TSAN=1 leaves that run out.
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
set -e
[ "$rc" -ne 0 ] && exit "$rc"
exit "$tsan_rc"
