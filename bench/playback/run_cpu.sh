#!/usr/bin/env bash
# Runs the playback CPU benchmark under Xvfb (the program's real style, drawn
# by a real X server) with a PulseAudio server of its own whose only output is
# a null sink: idle, WAV, MP3 and MIDI, ROUNDS times (default 3) over SECONDS
# each phase (default 30), least/median/most of the rounds; first with no
# window manager, then under openbox where it is installed (not with
# --no-openbox). BEFORE, when given, is the build folder of an earlier tree
# (with bench/playback/bench_playback_cpu and app/sonello built), measured in
# the same runs. Other load on the machine distorts the figures (the sleep
# loops' rows show how much): run it when the machine is quiet.
#
#   bench/playback/run_cpu.sh [ROUNDS] [SECONDS] [BEFORE] [--no-openbox]
#
# qmmp and audacious are measured where they are installed; they are not
# needed otherwise (not by CI either):
#   apt-get install --no-install-recommends qmmp audacious openbox
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
seconds=${2:-30}
before=()
if [[ -n ${3:-} && $3 != --no-openbox ]]; then
  before=("$3/bench/playback/bench_playback_cpu" "$3/app/sonello")
  [[ -x ${before[0]} && -x ${before[1]} ]] || { echo "run_cpu: build ${before[*]} first"; exit 2; }
fi
openbox=1
[[ " $* " == *" --no-openbox "* ]] && openbox=0
bench=build/bench/playback/bench_playback_cpu
program=build/app/sonello
for tool in Xvfb pulseaudio pactl gst-play-1.0; do
  command -v $tool >/dev/null || { echo "run_cpu: $tool is missing (scripts/setup.sh installs it)"; exit 2; }
done
[[ -x $bench && -x $program ]] || { echo "run_cpu: build $bench and $program first"; exit 2; }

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
# No session bus: the players' desktop links (MPRIS) stay off for all alike.
unset DBUS_SESSION_BUS_ADDRESS

pass() {
  echo "== $1, $runs rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
  "$bench" "$seconds" "$program" "$runs" "${before[@]}"
}

pass "no window manager"
if (( openbox )) && command -v openbox >/dev/null; then
  HOME=$work/home openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  pids+=($wm)
  sleep 1
  pass "openbox"
  kill "$wm" 2>/dev/null || true
fi
