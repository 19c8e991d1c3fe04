#!/usr/bin/env bash
# Sets up, builds and starts the player. Without a display it starts under
# a virtual X server so that it still runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The player plays to the session's sound server; without one, a PulseAudio
# daemon is started (with a null sink on a machine without a sound card).
if ! pactl info >/dev/null 2>&1; then
  pulseaudio --start --exit-idle-time=-1 2>/dev/null || true
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found, starting under xvfb-run" >&2
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/app/sonello
fi
exec build/app/sonello
