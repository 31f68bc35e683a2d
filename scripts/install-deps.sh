#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless
  libjsoncpp-dev libmad0-dev libmp3lame-dev librtmp-dev libwebsockets-dev liburiparser-dev
  libfdk-aac-dev
  sox libsox-fmt-all ffmpeg openssl python3 python3-numpy
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo -n"; else
    echo "install-deps: not root and no sudo; install these packages by hand: ${PACKAGES[*]}" >&2
    exit 1
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# fdk-aac lives in Debian's non-free component: enable it once for every Debian source.
enable_non_free() {
  local changed=0 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    if grep -q '^Components:' "$f" && ! grep -q '^Components:.*non-free\b' "$f"; then
      $SUDO sed -i -E '/^Components:/ { /non-free( |$)/! s/$/ contrib non-free/ }' "$f"
      changed=1
    fi
  done
  if [ -f /etc/apt/sources.list ]; then
    if grep -qE '^deb .* main' /etc/apt/sources.list && ! grep -qE '^deb .* non-free( |$)' /etc/apt/sources.list; then
      $SUDO sed -i -E '/^deb .* main/ { / non-free( |$)/! s/$/ contrib non-free/ }' /etc/apt/sources.list
      changed=1
    fi
  fi
  return 0
}

enable_non_free
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
