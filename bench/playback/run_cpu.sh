#!/usr/bin/env bash
# Runs the playback CPU benchmark with a sound server to play to: the one of
# the session, or a PulseAudio daemon started here (a null sink when the
# machine has no sound card).
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! pactl info >/dev/null 2>&1; then
  pulseaudio --start --exit-idle-time=-1 2>/dev/null
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/playback/bench_playback_cpu
