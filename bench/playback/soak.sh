#!/usr/bin/env bash
# Soak of playback under CPU load, through a private PulseAudio server with a
# null sink whose monitor is recorded:
#   1. paplay plays a 20 s tone while busy loops run (the reference: what the
#      server delivers to a plain client on this machine);
#   2. bench_playback_soak cycles the five play modes over short files for
#      SECONDS, checking the player's state on every tick;
# then both recordings are searched for gaps and missing sound.
#
#   bench/playback/soak.sh [SECONDS=300] [BUSY_LOOPS=4]
#   SOAK_MIXED=1: a folder of mixed formats in Default mode only (every
#   track checked whole, its end against its tone's); SOAK_BUSY_NICE=N: the
#   busy loops at nice N (19 leaves the machine's other work its share);
#   SOAK_SERVER=pipewire: PipeWire with its PulseAudio service instead of
#   PulseAudio; SOAK_SERVER_RT=1: the server's threads at real-time priority
#   (root); SOAK_KEEP=DIR: the player's trace, the soak's log and the
#   servers' logs are kept in DIR
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-300}
loops=${2:-4}
bench=build/bench/playback/bench_playback_soak
for tool in pulseaudio pactl parecord paplay sox; do
  command -v $tool >/dev/null || { echo "soak: $tool is missing (scripts/setup.sh installs it)"; exit 2; }
done
[[ -x $bench ]] || { echo "soak: build $bench first"; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
if [[ ${SOAK_SERVER:-pulseaudio} == pipewire ]]; then
  # What desktops run: PipeWire, its session manager and its PulseAudio
  # service (on a bus of their own), with a null sink as the only output.
  mkdir -p "$work/config/pipewire/pipewire.conf.d"
  cat >"$work/config/pipewire/pipewire.conf.d/null.conf" <<'CONF'
context.objects = [
  { factory = adapter
    args = { factory.name = support.null-audio-sink node.name = "soak_null"
             media.class = "Audio/Sink" audio.position = [ FL FR ] object.linger = true
             monitor.channel-volumes = true } }
]
CONF
  server_env=(env -u DISPLAY -u PULSE_SERVER HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
              XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/home" XDG_DATA_HOME="$work/home")
  { read -r bus && read -r bus_pid; } < <("${server_env[@]}" dbus-daemon --session --fork \
    --print-address=1 --print-pid=1)
  pids+=("$bus_pid")
  "${server_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" pipewire >"$work/pipewire.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [[ -S $work/run/pipewire-0 ]] && break; sleep 0.1; done
  "${server_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  # At level 3 its log tells of every stream that ran dry (UNDERFLOW).
  "${server_env[@]}" DBUS_SESSION_BUS_ADDRESS="$bus" PIPEWIRE_DEBUG="2,mod.protocol-pulse:3" \
    pipewire-pulse >"$work/server.log" 2>&1 &
  pids+=($!)
  server_pids=("${pids[@]:1}")
  export PULSE_SERVER=unix:$work/run/pulse/native
else
  HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit \
    -L module-null-sink -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    2>"$work/server.log" &
  pids+=($!)
  server_pids=("${pids[@]}")
  export PULSE_SERVER=unix:$work/native
fi
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
for _ in $(seq 200); do pactl info 2>/dev/null | grep -q '^Default Sink: .*null' && break; sleep 0.1; done
pactl info >/dev/null
if [[ -n ${SOAK_SERVER_RT:-} ]]; then
  # As desktops run it (rtkit): every thread of the server at real-time
  # priority. Needs the right to set it (root).
  threads=0
  for pid in "${server_pids[@]}"; do
    for task in /proc/"$pid"/task/*; do chrt -r -p 5 "${task##*/}" && threads=$((threads + 1)); done
  done
  echo "== sound server at real-time priority: $threads threads"
fi

busy() {
  for _ in $(seq "$loops"); do
    nice -n "${SOAK_BUSY_NICE:-0}" bash -c 'while :; do :; done' &
    pids+=($!)
    busy_pids+=($!)
  done
}
unbusy() {
  for p in "${busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  busy_pids=()
}
record() { # file: records the null sink's monitor in the background
  parecord -d @DEFAULT_MONITOR@ --latency-msec=20 --format=s16le --rate=8000 --channels=1 --file-format=wav "$1" &
  rec_pid=$!
  pids+=($rec_pid)
  sleep 0.5
}
analyse() { # recording starts played_ms
  sox "$1" -n stats 2>&1 | grep -E "RMS lev dB|Length s" | sed 's/^/  sox: /'
  sox "$1" -t raw -r 8000 -c 1 -b 16 -e signed "$1.raw"
  "$bench" --analyse "$1.raw" "$2" "$3" | sed 's/^/  /'
}

busy_pids=()
echo "== reference: paplay, 20 s tone, $loops busy loops"
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 20 sine 440 vol 0.25
busy
record "$work/paplay.wav"
paplay "$work/tone.wav"
sleep 1.5
kill -INT $rec_pid; wait $rec_pid 2>/dev/null || true
unbusy
analyse "$work/paplay.wav" 1 20000 || true

mixed=()
[[ -n ${SOAK_MIXED:-} ]] && mixed=(--mixed)
echo "== Sonello: $seconds s, $([[ -n ${SOAK_MIXED:-} ]] && echo "mixed formats in Default mode" || echo "five play modes"), $loops busy loops (nice ${SOAK_BUSY_NICE:-0}), load $(cut -d' ' -f1 /proc/loadavg)"
busy
record "$work/sonello.wav"
status=0
# The player's trace goes aside; what led to a violation is shown from it.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QT_LOGGING_RULES="sonello.*.debug=true" \
  QT_MESSAGE_PATTERN="%{time process} %{category}: %{message}" \
  "$bench" "$seconds" "${mixed[@]}" 2>"$work/trace.log" | tee "$work/soak.log" | grep -v '^SUMMARY' || status=1
sleep 1.5
kill -INT $rec_pid; wait $rec_pid 2>/dev/null || true
echo "   load at the end $(cut -d' ' -f1 /proc/loadavg)"
unbusy
read -r _ starts played violations < <(grep '^SUMMARY' "$work/soak.log")
analyse "$work/sonello.wav" "$starts" "$played" || status=1
if ((violations > 0)); then
  status=1
  echo "   the player's trace before each violation:"
  grep -B30 'VIOLATION' "$work/trace.log" | sed 's/^/   | /'
fi
echo "   server log: $(grep -c OVERFLOW "$work/server.log" || true) overflows, $(grep -ciE 'underrun|UNDERFLOW' "$work/server.log" || true) underruns or streams run dry"
if [[ -n ${SOAK_KEEP:-} ]]; then
  mkdir -p "$SOAK_KEEP"
  cp "$work"/*.log "$SOAK_KEEP"/
fi
echo "soak: $([[ $status == 0 ]] && echo passed || echo FAILED)"
exit $status
