#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a while: scripts/fuzz.sh BUILD SECONDS.
# New inputs go to a scratch corpus; the seeds under fuzz/corpus/<Name>/ are only read.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-15}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for exe in "$build"/bin/fuzz_*; do
  [ -x "$exe" ] || continue
  name=${exe##*/fuzz_}
  mkdir -p "$work/$name"
  seeds=()
  [ -d "$top/fuzz/corpus/$name" ] && seeds=("$top/fuzz/corpus/$name")
  # A target may ask for a longer short run: fuzz/<area>/<Name>Fuzz.seconds holds its seconds.
  run=$seconds
  for f in "$top"/fuzz/*/"${name}Fuzz.seconds"; do
    [ -f "$f" ] && [ "$(cat "$f")" -gt "$run" ] && run=$(cat "$f")
  done
  echo "== fuzz_$name for ${run}s"
  # -rss_limit_mb keeps a runaway allocation a finding rather than a machine problem.
  (cd "$work" && "$exe" "$work/$name" "${seeds[@]}" -max_total_time="$run" -rss_limit_mb=2048 \
     -print_final_stats=1 2>"$work/$name.log") || { tail -n 60 "$work/$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units' "$work/$name.log" || true
  count=$((count + 1))
done
echo "fuzz: $count target(s) ran clean"
