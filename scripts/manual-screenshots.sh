#!/usr/bin/env bash
# Refreshes the pictures of the user manual (share/manual/img) from the screenshots the test suite
# saves in the build folder. Run the tests that make them first, e.g.:
#   build/tests/test_app_shell --gtest_filter='ViewTest.Screenshots*:MainWindowTest.Screenshot*'
#   build/tests/test_app_support
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
img=share/manual/img
names=(main-window-preview.png main-window-event-log.png
       main-window-meters.png support-window.png about-window.png)
missing=0
for name in "${names[@]}"; do
  from="$build/tests/$name"
  if [ -f "$from" ]; then
    cp "$from" "$img/$name"
  else
    echo "manual-screenshots: $from is missing (run its test first)" >&2
    missing=1
  fi
done
exit $missing
