#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libspeexdsp-dev
  openjdk-17-jdk-headless
  libjsoncpp-dev libmad0-dev libmp3lame-dev librtmp-dev libwebsockets-dev liburiparser-dev
  libfdk-aac-dev
  sox libsox-fmt-all ffmpeg openssl python3 python3-numpy
  python3-websockets
  python3-mutagen
  nginx
  libnginx-mod-rtmp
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
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # "non-free-firmware" is a component of its own; only a bare "non-free" counts.
    if grep -Eq '^Components:' "$f" && grep -E '^Components:' "$f" | grep -Evq ' non-free( |$)'; then
      $SUDO sed -i -E '/^Components:/ { /non-free( |$)/! s/$/ contrib non-free/ }' "$f"
    fi
  done
  if [ -f /etc/apt/sources.list ]; then
    if grep -E '^deb .* main' /etc/apt/sources.list | grep -Evq ' non-free( |$)'; then
      $SUDO sed -i -E '/^deb .* main/ { / non-free( |$)/! s/$/ contrib non-free/ }' /etc/apt/sources.list
    fi
  fi
}

enable_non_free
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
