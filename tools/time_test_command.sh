#!/usr/bin/env bash
# Times the README's test command (tools/test.sh) from fresh clones of this repository's HEAD,
# as CI runs it: each run clones into a new directory, runs the command there and is timed whole
# (wall clock, its exit status kept). Prints each run's time, then the minimum and the median.
#
#   tools/time_test_command.sh [--runs N] [--cpus LIST] [--keep]
#
# --runs N     runs, one after another (default 3)
# --cpus LIST  runs the command on those processors only (taskset -c LIST), e.g. 0,1 for two
# --keep       keeps each clone (and its logs) instead of removing it after the run
# Each run's output goes to test-run-N.log in the clone; the logs' directory is printed.
set -euo pipefail

runs=3
cpus=""
keep=0
while (($# > 0)); do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "usage: tools/time_test_command.sh [--runs N] [--cpus LIST] [--keep]" >&2; exit 2 ;;
  esac
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "time_test_command: --runs needs a whole number from 1" >&2
  exit 2
fi

repo="$(cd "$(dirname "$0")/.." && pwd)"
logs="$(mktemp -d "${TMPDIR:-/tmp}/dezor-test-times.XXXXXX")"
echo "time_test_command: $runs run(s) of tools/test.sh at $(git -C "$repo" rev-parse --short HEAD)" \
  "${cpus:+on processors $cpus}; logs in $logs"

times=()
failed=0
for ((i = 1; i <= runs; ++i)); do
  clone="$logs/clone-$i"
  git clone -q "$repo" "$clone"
  prefix=()
  [[ -n "$cpus" ]] && prefix=(taskset -c "$cpus")
  start=$(date +%s.%N)
  status=0
  (cd "$clone" && "${prefix[@]}" bash tools/test.sh) > "$logs/test-run-$i.log" 2>&1 || status=$?
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  times+=("$t")
  echo "run $i: $t s, exit status $status"
  ((status == 0)) || failed=$((failed + 1))
  ((keep == 1)) || rm -rf "$clone"
done

printf '%s\n' "${times[@]}" | sort -n | awk -v failed="$failed" '
  { t[NR] = $1 }
  END {
    median = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
    printf "min %.1f s (%.1f min), median %.1f s (%.1f min), %d run(s) failed\n",
      t[1], t[1] / 60, median, median / 60, failed
  }'
((failed == 0))
