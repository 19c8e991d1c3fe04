#!/usr/bin/env bash
# Sets up, builds and runs every test headless; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh); then
# the threaded tests (engine, playback, MPRIS2, folder listing, file system
# calls) and the program's end-to-end walk built with ThreadSanitizer
# (scripts/tsan.sh); then each fuzz harness
# for a short run (scripts/fuzz.sh).
# This is what CI runs. A failing test fails the run: none is run twice.
# Usage: scripts/test.sh [--quick]   --quick: the normal build and tests only
# The fuzz run per harness is FUZZ_SECONDS long (default 25).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
[[ "${1:-}" == "--quick" ]] && quick=true

started=$SECONDS
stage_name=""
stage_start=$SECONDS
# Each stage's name and start, and how long the one before it took.
stage() {
    [[ -n "$stage_name" ]] && echo "== test: $stage_name took $((SECONDS - stage_start)) s"
    stage_name=$1
    stage_start=$SECONDS
    [[ -n "$1" ]] && echo "== test: $1 ($(date -u +%H:%M:%S))"
    return 0
}
finish() { stage ""; echo "== test: all stages took $((SECONDS - started)) s"; }

stage "setup and build"
scripts/setup.sh
stage "tests"
QT_QPA_PLATFORM=offscreen scripts/ctest-phases.sh build
if $quick; then finish; exit 0; fi
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitize.sh
stage "threaded tests under ThreadSanitizer"
scripts/tsan.sh
stage "fuzz harnesses"
scripts/fuzz.sh "${FUZZ_SECONDS:-25}"
finish
