#!/usr/bin/env bash
# THE start command: installs the dependencies, builds, installs into PREFIX, prepares the data
# folder, registers the filter modules and starts the program. Without a display the program runs
# headless by itself (Qt's offscreen platform). Arguments are passed to the program.
#
#   sudo scripts/start.sh [program switches]
#
# PREFIX (default /opt/kavro-cctv) is where the program is installed; KAVRO_COMMON_APPDATA
# (default /var/lib) is the root of the machine-wide data folder.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=${PREFIX:-/opt/kavro-cctv}
# Its own build folder with only what is installed (no tests, no benchmarks), so that the test
# command's build in ./build is neither reconfigured nor rebuilt by a start.
build_dir=${START_BUILD_DIR:-build-release}

scripts/install-deps.sh
BUILD_DIR="$build_dir" scripts/build.sh -DCMAKE_INSTALL_PREFIX="$prefix" -DKAVRO_BUILD_TESTS=OFF -DKAVRO_BUILD_BENCH=OFF
cmake --install "$build_dir" --prefix "$prefix"

# Machine-wide data folder: settings database, stock clip, machine registry hive.
data_dir="${KAVRO_COMMON_APPDATA:-/var/lib}/Kavro Software/Kavro CCTV"
mkdir -p "$data_dir"

# ---- installer's data step ------------------------------------------------------------------
# kavro-setup creates the settings database KavroCCTV.db and the stock clip Norecordbg.wmv in
# "$data_dir"; it leaves existing data untouched, so it runs on every start.
# A machine without any video device gets the demonstration station: cameras 1-4 on synthetic
# moving patterns (only while no camera of the database has a device yet), so that "Start" records
# real files at once.
setup_args=()
if ! compgen -G "/dev/video*" >/dev/null; then
  export KAVRO_TEST_DEVICES=${KAVRO_TEST_DEVICES:-4}
  setup_args+=(--demo)
fi
if [ -x "$prefix/bin/kavro-setup" ]; then
  "$prefix/bin/kavro-setup" "${setup_args[@]}"
fi
# ----------------------------------------------------------------------------------------------

# Filter modules register their classes and filters in the machine hive. A module that fails to
# register is reported and left out; the station still starts.
shopt -s nullglob
modules=("$prefix"/lib/kavro-cctv/*.so "$prefix"/lib/*/kavro-cctv/*.so)
shopt -u nullglob
if [ ${#modules[@]} -gt 0 ]; then
  "$prefix/bin/kavro-regsvr" "${modules[@]}" || echo "start: not every module could be registered" >&2
fi

exec "$prefix/bin/KavroCCTV" "$@"
