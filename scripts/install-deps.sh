#!/usr/bin/env bash
# Installs the Debian packages the build, tests and application need; only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format-14 clang-tidy-16 jq
  libdcmtk-dev dcmtk
  libjemalloc-dev
  libcharls-dev
  libopenjp2-7-dev libopenjp2-tools
  nlohmann-json3-dev libre2-dev libssl-dev
  qt6-base-dev qt6-svg-dev libgl-dev
  qt6-translations-l10n
  fonts-noto-cjk xvfb xauth shared-mime-info
  python3-pyatspi at-spi2-core dbus-x11 openbox xdotool wmctrl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
