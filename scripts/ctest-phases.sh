#!/usr/bin/env bash
# Runs a build's tests in two phases: first every test but the real-sound
# ones, as many at once as the machine has cores (at least two); then the
# real-sound ones (label "sound"), beside nothing else: four at a time on a
# machine of eight cores or more, else two; SOUND_JOBS sets another number
# (the sanitizer builds take two: four of their slower processes at once
# left a 0.3 s file's repeat unready in time under PipeWire).
# What those hear is real time through a sound server without real-time
# priority, so they share the machine only with each other; each has a server
# of its own, and they sleep most of their time.
# Usage: scripts/ctest-phases.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build=$1
shift
jobs=$(nproc)
((jobs >= 2)) || jobs=2
sound_jobs=2
((jobs >= 8)) && sound_jobs=4
sound_jobs=${SOUND_JOBS:-$sound_jobs}
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE '^sound$' "$@" || status=$?
ctest --test-dir "$build" --output-on-failure -j"$sound_jobs" -L '^sound$' "$@" || status=$?
exit "$status"
