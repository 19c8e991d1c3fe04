#!/usr/bin/env bash
# Runs the playback CPU benchmark under Xvfb (the program's real style, drawn
# by a real X server) with a PulseAudio server of its own whose only output is
# a null sink, RUNS times (default 3). Other load on the machine distorts the
# figures: run it when the machine is quiet.
#
#   bench/playback/run_cpu.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
bench=build/bench/playback/bench_playback_cpu
for tool in Xvfb pulseaudio pactl gst-play-1.0; do
  command -v $tool >/dev/null || { echo "run_cpu: $tool is missing (scripts/setup.sh installs it)"; exit 2; }
done
[[ -x $bench ]] || { echo "run_cpu: build $bench first"; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
mkdir -p "$work/home" "$work/run"
HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
  -L module-null-sink -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  2>"$work/pulseaudio.log" &
pids+=($!)
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf PULSE_SERVER=unix:$work/native
for _ in $(seq 100); do
  [[ -s $work/display ]] && pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR=$work/xdg

for run in $(seq "$runs"); do
  echo "== run $run of $runs (load $(cut -d' ' -f1-3 /proc/loadavg))"
  "$bench"
done
