#!/usr/bin/env bash
# The silences a listener hears at track changes, with the program itself
# playing: build/app/sonello runs on a virtual display (Xvfb), once without a
# window manager and once under openbox, against a sound server of its own
# whose only output is a null sink; the sink's monitor is recorded from
# before the program starts. Driven by keys as a user would: the tree down to
# a folder of three stamped 2 s files (a, b, c) and a 1 s one (d), Tab into
# the list, Enter on the first. The play mode stays at its start, so a, b, c
# and d play in order; once d plays, F10 ("Track wiederholen") has it play
# again REPEATS times, then Alt+F4 ends the program. A run whose keys went
# astray on the way to the folder starts again, three tries at most.
#
# Printed per recording: every run of the files' samples, whether it starts
# at its file's first sample and is whole, and the silence before it (at a
# track change, at a repeat, or inside a track); then the spread of each
# kind over all runs, and how long the program took to end after Alt+F4 and
# its exit status.
#
#   bench/playback/run_gaps_window.sh [--pipewire] [BUSY_LOOPS=0] [PASSES=1] [REPEATS=4]
#
# --pipewire: PipeWire with its PulseAudio service instead of PulseAudio.
# BUSY_LOOPS: shell loops that spin meanwhile. PASSES: how often the two runs
# (without and with the window manager) are made.
set -euo pipefail
cd "$(dirname "$0")/../.."
kind=pulseaudio
if [[ ${1:-} == --pipewire ]]; then
  kind=pipewire
  shift
fi
loops=${1:-0}
passes=${2:-1}
repeats=${3:-4}
bench=build/bench/playback/bench_playback_gaps
program=build/app/sonello
tools=(Xvfb openbox xdotool parecord pactl dbus-daemon dbus-send gst-launch-1.0)
[[ $kind == pipewire ]] && tools+=(pipewire wireplumber pipewire-pulse)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "run_gaps_window: $tool is missing (scripts/setup.sh installs it)"; exit 2; }
done
[[ -x $bench && -x $program ]] || { echo "run_gaps_window: build $bench and $program first"; exit 2; }

# The folder's path is typed into the tree: a name of its own below /tmp.
work=$(mktemp -d /tmp/sonello-gaps.XXXXXX)
pids=()
app=
cleanup() {
  # The program first, while its servers still answer; the servers last.
  [[ -n $app ]] && kill -9 "$app" 2>/dev/null
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# Bounded wait for a condition, polled every 20 ms: wait_for SECONDS COMMAND...
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.02
  done
}
ms() { echo $(($(date +%s%N) / 1000000)); }

# The display, and the sound server and session bus the program reaches.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=("$!")
SONELLO_TEST_SOUND_SERVER=$kind "$bench" --serve "$work/servers" >"$work/servers.env" 2>"$work/servers.log" &
serve=$!
pids+=("$serve")
servers_up() { [[ -s $work/display ]] && grep -q DBUS_SESSION_BUS_ADDRESS "$work/servers.env"; }
if ! wait_for 120 servers_up; then
  echo "run_gaps_window: the display or the servers did not start"
  cat "$work/servers.log"
  exit 1
fi
set -a
# shellcheck disable=SC1091
source "$work/servers.env"
set +a
DISPLAY=:$(cat "$work/display")
export DISPLAY QT_QPA_PLATFORM=xcb
unset PULSE_SINK PULSE_RUNTIME_PATH WAYLAND_DISPLAY

music=$work/music
mkdir "$music"
"$bench" --files "$music"

for _ in $(seq "$loops"); do
  (while :; do :; done) &
  pids+=("$!")
done

mpris() { # a round trip to the program's UI thread through its MPRIS service
  dbus-send --session --print-reply --reply-timeout=20000 --dest=org.mpris.MediaPlayer2.sonello \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2.Player string:PlaybackStatus >/dev/null 2>&1
}
# The program has taken the keys sent so far, and a type-ahead search that
# follows will not be taken for the end of the one before.
settled() { mpris && sleep 0.7 && mpris; }
title() { xdotool getwindowname "$window" 2>/dev/null; }
title_is() { [[ $(title) == "$1" ]]; }
program_ended() { ! kill -0 "$app" 2>/dev/null; }
recorded() { [[ -e $1 ]] && (($(stat -c %s "$1") >= $2)); }
screenshot() {
  gst-launch-1.0 -q ximagesrc num-buffers=1 use-damage=false ! videoconvert ! pngenc ! \
    filesink location="$1" >/dev/null 2>&1 || true
}
# A run that went astray keeps what shows why, outside the folder cleaned up.
astray() {
  local keep
  keep=$(mktemp -d /tmp/sonello-gaps-failed.XXXXXX)
  screenshot "$keep/screen.png"
  cp "$run/program.log" "$keep/" 2>/dev/null || true
  echo "  FAILED: $1 (title '$(title)'; screenshot and log in $keep)"
}

exits=()
statuses=()
recordings=()
recorder=
wm=
# Ends what a run started, in whichever step it stopped.
end_run() {
  if [[ -n $app ]]; then
    kill -9 "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  if [[ -n $recorder ]]; then
    kill -INT "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
  fi
  if [[ -n $wm ]]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
  app='' recorder='' wm=''
}
# One run of the program; 2 when the keys went astray on the way to the
# folder (under load a type-ahead search can be cut in two), unless this is
# the last try ($3 = 1).
one_run() { # label, wm|nowm, last try
  run=$work/$1
  rm -rf "$run"
  mkdir -p "$run/home" "$run/runtime"
  chmod 700 "$run/runtime"
  local rec=$run/monitor.raw
  echo "== $1: $SOUND_SERVER, $loops busy loops, load $(cut -d' ' -f1-3 /proc/loadavg)"

  # An idle null sink is read in 2 s pieces; a recorder asking for 10 ms
  # from before the program starts keeps the monitor close to real time.
  parecord --latency-msec=10 --device=sonello_null.monitor --raw --format=s16le --rate=44100 \
    --channels=1 "$rec" &
  recorder=$!
  pids+=("$recorder")
  wait_for 10 recorded "$rec" 8820 || { echo "  FAILED: the recorder records nothing"; return 1; }

  if [[ $2 == wm ]]; then
    HOME=$run/home openbox --sm-disable --startup "touch $run/openbox.ready" >"$run/openbox.log" 2>&1 &
    wm=$!
    pids+=("$wm")
    wait_for 30 test -e "$run/openbox.ready" || { echo "  FAILED: openbox did not start"; return 1; }
  fi

  HOME=$run/home XDG_RUNTIME_DIR=$run/runtime XDG_CONFIG_HOME=$run/home/.config \
    XDG_DATA_HOME=$run/home/.local/share XDG_CACHE_HOME=$run/home/.cache \
    XDG_STATE_HOME=$run/home/.local/state "$program" >"$run/program.log" 2>&1 &
  app=$!
  window=
  local height=0
  main_window() { # the window of that name at its full size, once the splash is gone
    local id WIDTH HEIGHT
    for id in $(xdotool search --name '^Sonello$' 2>/dev/null); do
      eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
      if ((${WIDTH:-0} >= 700)); then
        window=$id
        height=$HEIGHT
        return 0
      fi
    done
    return 1
  }
  wait_for 60 main_window || { astray "no main window"; return 1; }
  settled || { astray "the program does not answer on its bus"; return 1; }

  # The tree's empty lower part, its first node ("Arbeitsplatz") opened, its
  # first drive (the root), then the folders by name.
  xdotool mousemove --window "$window" 100 $((height - 80)) click 1
  xdotool key --delay 100 Home Right Down
  settled
  local part
  IFS=/ read -ra parts <<<"${music#/}"
  for part in "${parts[@]}"; do
    xdotool key Right
    settled
    xdotool type --delay 30 "$part"
    settled
  done
  # Tab into the list; Down and Up select its first entry, whether or not
  # the focus brought a current entry with it.
  xdotool key Tab
  settled
  xdotool key --delay 100 Down Up Return
  if ! wait_for 30 title_is "a - Sonello"; then
    if (($3)); then
      astray "a does not play"
      return 1
    fi
    echo "  a does not play (title '$(title)'): the keys went astray; again from the start"
    return 2
  fi

  # a, b and c play through; d is made to repeat once it plays.
  wait_for 30 title_is "d - Sonello" || { astray "d does not come"; return 1; }
  xdotool key F10
  sleep "$((repeats + 1)).5"

  local t0 t1 status=0
  t0=$(ms)
  xdotool key alt+F4
  wait_for 20 program_ended || true
  t1=$(ms)
  if kill -0 "$app" 2>/dev/null; then
    echo "  the program did not end within 20 s of Alt+F4"
    kill -9 "$app"
  fi
  wait "$app" || status=$?
  app=
  echo "  program ended $((t1 - t0)) ms after Alt+F4, exit status $status"
  grep -v '^$' "$run/program.log" | head -5 | sed 's/^/  program: /'
  exits+=("$((t1 - t0))")
  statuses+=("$status")
  sleep 0.3 # the last samples on their way to the recorder
  recordings+=("$rec")
}

run_with_tries() { # label, wm|nowm
  local try status
  for try in 1 2 3; do
    status=0
    one_run "$1" "$2" "$((try == 3))" || status=$?
    end_run
    ((status == 2)) || return 0
  done
}

for pass in $(seq "$passes"); do
  run_with_tries "no-window-manager-$pass" nowm
  run_with_tries "openbox-$pass" wm
done

echo "== analysis"
((${#recordings[@]})) && "$bench" --analyse "${recordings[@]}"
if ((${#exits[@]})); then
  mapfile -t sorted < <(printf '%s\n' "${exits[@]}" | sort -n)
  echo "end after Alt+F4: min / median / max ${sorted[0]} / ${sorted[${#sorted[@]} / 2]} / ${sorted[-1]} ms (${#sorted[@]}), exit statuses ${statuses[*]}"
fi
