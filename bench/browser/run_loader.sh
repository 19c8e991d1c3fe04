#!/usr/bin/env bash
# Makes the probe benchmark's folders (1000 WAV and MP3 files, 1000 MIDI
# files, damaged files, long MP3s, and 10 000 mixed files with the long and
# damaged ones among them; about 700 MB) while it compares the probe with
# GStreamer's discoverer, then loads each through the window's loader.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
build/bench/engine/bench_engine_probe "$dir"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} build/bench/browser/bench_browser_loader "$dir/audio" "$dir/midi" \
  "$dir/damaged" "$dir/long" "$dir/mixed"
