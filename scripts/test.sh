#!/usr/bin/env bash
# THE test command: installs the dependencies, builds with warnings as errors and runs every test.
# The exit code is ctest's (124 when the whole run exceeds TEST_TIMEOUT seconds).
#
#   scripts/test.sh [ctest arguments, e.g. -R Inspect]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh --werror -DKAVRO_BUILD_TESTS=ON

set +e
timeout "${TEST_TIMEOUT:-3600}" ctest --test-dir "${BUILD_DIR:-build}" -j2 --output-on-failure --timeout 600 "$@"
rc=$?
set -e
exit "$rc"
