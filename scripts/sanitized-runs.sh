# Sourced by the sanitizer scripts: runs each "program:gtest filter" of the array `runs` from
# $build_dir/tests, bounded by $timeout seconds, with its output in $log_dir/<program>.log, and
# sets `failed` to 1 when a program fails (a failing test, a report, the time limit). $tool names
# the run in its lines ("test-asan"), $report_pattern (grep -E) matches the first line of a
# report, $summary_pattern the lines shown for a failed program.
#
#   run_sanitized_programs "$@"   (the gtest arguments)
run_sanitized_programs() {
  mkdir -p "$log_dir"
  failed=0
  local run program filter exe log start rc reports tests summary
  for run in "${runs[@]}"; do
    program=${run%%:*}
    filter=${run#*:}
    exe="$build_dir/tests/$program"
    log="$log_dir/$program.log"
    if [ ! -x "$exe" ]; then
      echo "$tool: $program was not built" >&2
      failed=1
      continue
    fi
    start=$SECONDS
    set +e
    timeout -k 30 "$timeout" "$exe" --gtest_filter="$filter" "$@" >"$log" 2>&1
    rc=$?
    set -e
    reports=$(grep -cE "$report_pattern" "$log" || true)
    tests=$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)
    summary="$program: exit $rc, ${tests:-no} tests run, $reports reports, $((SECONDS - start)) s"
    if [ "$rc" -eq 0 ]; then
      echo "$tool: passed  $summary"
    else
      failed=1
      [ "$rc" -eq 124 ] && summary+=" (timed out)"
      echo "$tool: FAILED  $summary"
      # The reports and the failed tests; the whole output is in the log.
      grep -E "$summary_pattern" "$log" | sort | uniq -c | sort -rn | head -n 60
      echo "$tool: full output in $log"
    fi
  done
}
