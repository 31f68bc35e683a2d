#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while: scripts/fuzz.sh BUILD SECONDS [JOBS].
# Targets run side by side, JOBS at a time (default: half the cores). New inputs go to a
# scratch corpus; the seeds under fuzz/corpus/<Name>/ are only read.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-15}
jobs=${3:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An undefined-behaviour report is a finding, not a warning.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1

run_one() {  # exe name seconds
  local exe=$1 name=$2 run=$3 seeds=()
  mkdir -p "$work/$name"
  [ -d "$top/fuzz/corpus/$name" ] && seeds=("$top/fuzz/corpus/$name")
  # -rss_limit_mb keeps a runaway allocation a finding rather than a machine problem.
  if (cd "$work" && "$exe" "$work/$name" "${seeds[@]}" -max_total_time="$run" -rss_limit_mb=2048 \
        -print_final_stats=1 >"$work/$name.log" 2>&1); then
    echo "== fuzz_$name ${run}s: $(grep -E '^stat::number_of_executed_units' "$work/$name.log" | awk '{print $2}') runs, clean"
  else
    echo "== fuzz_$name FAILED after up to ${run}s:"
    tail -n 60 "$work/$name.log"
    return 1
  fi
}

pids=() names=()
count=0
for exe in "$build"/bin/fuzz_*; do
  [ -x "$exe" ] || continue
  name=${exe##*/fuzz_}
  # A target may ask for a longer short run: fuzz/<area>/<Name>Fuzz.seconds holds its seconds.
  run=$seconds
  for f in "$top"/fuzz/*/"${name}Fuzz.seconds"; do
    [ -f "$f" ] && [ "$(cat "$f")" -gt "$run" ] && run=$(cat "$f")
  done
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.5; done
  run_one "$exe" "$name" "$run" &
  pids+=($!) names+=("$name")
  count=$((count + 1))
done
failed=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || failed=$((failed + 1))
done
[ "$failed" -eq 0 ] || { echo "fuzz: $failed of $count target(s) failed"; exit 1; }
echo "fuzz: $count target(s) ran clean"
