#!/usr/bin/env bash
# bash fuzz/run.sh BUILD_DIR [SECONDS]: runs every libFuzzer harness built
# in BUILD_DIR for SECONDS (default 60), side by side, each from a copy of
# its seed corpus in a scratch directory (fuzz/corpus stays as it is).
# Prints the executions of each; exits 1 on any finding (crash, leak,
# timeout, out of memory) and keeps the scratch directory with the logs and
# the inputs that failed.
set -euo pipefail

if (($# < 1 || $# > 2)); then
  echo "usage: bash fuzz/run.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$1
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
harnesses=(run_records parallel_run field_value format_number write_rows)

# Built by the top-level project, the harnesses are in BUILD_DIR/fuzz.
executable_of() {
  local candidate
  for candidate in "$build/fuzz/$1_fuzzer" "$build/$1_fuzzer"; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "run.sh: no $1_fuzzer in $build or $build/fuzz" >&2
  return 1
}

executables=()
for name in "${harnesses[@]}"; do
  executables+=("$(executable_of "$name")")
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/simulator-fuzz.XXXXXX")
pids=()
for i in "${!harnesses[@]}"; do
  name=${harnesses[i]}
  work=$scratch/$name
  mkdir -p "$work/corpus" "$work/findings"
  cp "$here/corpus/$name/"* "$work/corpus/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
           -print_final_stats=1 -artifact_prefix="$work/findings/")
  # The number and row writers take bytes of doubles, not text.
  if [[ $name != format_number && $name != write_rows ]]; then
    options+=(-dict="$here/csv.dict")
  fi
  "${executables[i]}" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!harnesses[@]}"; do
  name=${harnesses[i]}
  work=$scratch/$name
  status=0
  wait "${pids[i]}" || status=$?
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  findings=$(find "$work/findings" -type f | wc -l)
  echo "$name: ${executions:-?} executions, exit status $status, $findings finding(s)"
  if ((status != 0 || findings > 0)); then
    failed=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed|.*gave)' "$work/log" |
      head -n 5 | sed 's/^/  /' || true
    find "$work/findings" -type f | sed 's/^/  finding: /'
  fi
done

if ((failed)); then
  echo "findings and logs kept in $scratch" >&2
  exit 1
fi
rm -rf "$scratch"
