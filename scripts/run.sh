#!/usr/bin/env bash
# Sets up, builds and starts Orvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The program and what runs beside it; the tests and benchmarks are not needed.
bash scripts/build.sh orvane orvane-stage-osascript
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen  # no screen: run headless
fi
if [ "$(id -u)" -eq 0 ]; then
  # The web views' browser engine will not start as root inside its sandbox.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/src/orvane "$@"
