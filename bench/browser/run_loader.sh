#!/usr/bin/env bash
# Makes a folder of 1000 WAV and MP3 files and one of 1000 MIDI files (with
# the probe benchmark, which also compares the probe with GStreamer's
# discoverer on them), then loads both through the window's loader.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/bench/engine/bench_engine_probe "$dir"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/browser/bench_browser_loader "$dir/audio" "$dir/midi"
