#!/usr/bin/env bash
# Configures and builds the station in ./build with Ninja (release with debug information).
#
#   scripts/build.sh [--werror] [-DNAME=VALUE ...]
#
# Warnings are errors with --werror or when CI=1. BUILD_DIR moves the build folder, JOBS sets the
# number of parallel compile jobs (default: all processors), BUILD_TARGETS (names separated by
# spaces) builds only those targets and what they depend on. Further arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${CI:-}" = 1 ] && werror=ON
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --werror) werror=ON ;;
    *) cmake_args+=("$arg") ;;
  esac
done

# With ccache, paths inside the tree are hashed relative to it and the build folder's own path is
# left out, so a fresh clone in any folder reuses what an earlier clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRO_WERROR="$werror" "${cmake_args[@]}"
targets=()
if [ -n "${BUILD_TARGETS:-}" ]; then
  read -r -a names <<<"$BUILD_TARGETS"
  targets=(--target "${names[@]}")
fi
cmake --build "$build_dir" -j "${JOBS:-$(nproc)}" "${targets[@]}"
