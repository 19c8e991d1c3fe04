#!/usr/bin/env bash
# Sets up, builds and runs every test headless; then the same tests built with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh); then
# each fuzz harness for a short run (scripts/fuzz.sh). This is what CI runs.
# Usage: scripts/test.sh [--quick]   --quick: the normal build and tests only
# The fuzz run per harness is FUZZ_SECONDS long (default 25).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=false
[[ "${1:-}" == "--quick" ]] && quick=true

stage() { echo "== test: $1 ($(date -u +%H:%M:%S))"; }
stage "setup and build"
scripts/setup.sh
stage "tests"
# A test that fails runs once more, and both runs are printed: the end-to-end
# test starts an X server, a sound server and a bus of its own for each run,
# and one such start in a few dozen has failed on a loaded machine.
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 --repeat until-pass:2
$quick && exit 0
stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/sanitize.sh
stage "fuzz harnesses"
scripts/fuzz.sh "${FUZZ_SECONDS:-25}"
stage "done"
