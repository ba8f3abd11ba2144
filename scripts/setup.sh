#!/usr/bin/env bash
# Installs everything Orvane needs to build, run and test on Debian 12; with
# --bench also the other standard tools bench/compare.sh times the program against,
# and stress, which loads the machine for the suite's run beside other work;
# with --checks also clang with its sanitizer and libFuzzer runtimes, and the
# symbolizer that puts names in their reports (scripts/checks.sh).
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-pdf-dev qt6-svg-dev
  qt6-webengine-dev qt6-webchannel-dev qt6-positioning-dev
  qcoro-qt6-dev libqpdf-dev libicu-dev
  libheif-dev libopenjp2-7-dev libjpeg-dev libpng-dev libpoppler-private-dev
  libcpp-httplib-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libwebp-dev
  unzip zip openssl xvfb
  poppler-utils  # pdftoppm, whose page pictures the tests hold the program's beside
  qt6-qpa-plugins qt6-image-formats-plugins
)
case "${1:-}" in
  --bench) packages+=(imagemagick python3 stress libheif-examples time) ;;
  --checks) packages+=(clang-14 libclang-rt-14-dev llvm-14) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Node.js and npm bring the map's library; a machine may have them from
# elsewhere already, so only their absence asks Debian for them.
if ! command -v npm >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi

# Leaflet, at the version package-lock.json pins, into node_modules/ (ignored by
# git); installed again only when the lock file is newer than the install.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/leaflet/dist/leaflet.js ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
