#!/usr/bin/env bash
# Runs every example program of the build, in name order, without arguments.
set -euo pipefail
build=${1:-build}
found=0
for exe in "$build"/bin/example_*; do
  [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe"
  echo
done
[ "$found" = 1 ] || { echo "no example programs in $build/bin" >&2; exit 1; }
