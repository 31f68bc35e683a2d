#!/usr/bin/env bash
# Runs every example program of the build, in name order, without arguments.
# They run in a scratch working directory: the pitch corrector and the tempo scorer write their
# trace files ("DebugLog.txt", "TempoScore.txt") into the working directory by design.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
found=0
for exe in "$build"/bin/example_*; do
  [ -x "$exe" ] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe"
  echo
done
# Java examples run on the Java classes the JVM tests compile (the app's declarations).
src="$root/examples/java"
classes="$build/tests/jvm/classes"
if [ -d "$src" ] && [ -d "$classes" ]; then
  mkdir -p "$work/classes"
  javac -d "$work/classes" -cp "$classes" "$src"/*.java
  for java_src in "$src"/*.java; do
    cls=$(basename "$java_src" .java)
    echo "== $cls (Java)"
    java -Xcheck:jni -Djava.library.path="$build/lib" -cp "$work/classes:$classes" "$cls"
    echo
  done
fi
[ "$found" = 1 ] || { echo "no example programs in $build/bin" >&2; exit 1; }

# The Java step: the offline mixer and the playback player through the VM and the stand-ins.
classes="$build/tests/jvm/classes"
if [ -d "$classes" ]; then
  echo "== java demo.MixAndPlay"
  java -Xcheck:jni -Djava.library.path="$build/lib" -cp "$classes" demo.MixAndPlay "$work"
  echo
fi
