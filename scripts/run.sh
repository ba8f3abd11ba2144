#!/usr/bin/env bash
# Sets up, builds and starts Orvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The program, and the stage's stand-in for osascript that it starts when the stage is on.
bash scripts/build.sh orvane orvane-stage-osascript
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No screen (DISPLAY or WAYLAND_DISPLAY is not set): Orvane runs headless, with no menu or windows to see." >&2
  export QT_QPA_PLATFORM=offscreen
fi
if [ "$(id -u)" -eq 0 ]; then
  # The web views' browser engine will not start as root inside its sandbox.
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/src/orvane "$@"
