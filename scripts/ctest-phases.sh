#!/usr/bin/env bash
# Runs a build's tests in two phases: first every test but the real-sound
# ones, as many at once as the machine has cores (at least two); then the
# real-sound ones (label "sound"), two at a time and beside nothing else.
# What those hear is real time through a sound server without real-time
# priority, so they share the machine only with each other; each has a server
# of its own, and they sleep most of their time.
# Usage: scripts/ctest-phases.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build=$1
shift
jobs=$(nproc)
((jobs >= 2)) || jobs=2
status=0
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE '^sound$' "$@" || status=$?
ctest --test-dir "$build" --output-on-failure -j2 -L '^sound$' "$@" || status=$?
exit "$status"
