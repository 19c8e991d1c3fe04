#!/usr/bin/env bash
# The loader over a folder of 100 000 audio files (hard links to one 0.1 s
# WAV file), under Xvfb, ROUNDS times (default 3): bench_browser_loader's
# figures (shown, loaded, CPU, input waits), and after each round audacious
# adding the same folder to its playlist where it is installed (it is not
# needed otherwise, not by CI either: apt-get install audacious). Audacious
# is timed from the add (audtool --playlist-addurl) to the last moment its
# CPU time grew before 1.5 s without any (its scan of the lengths), with the
# CPU time it used in between; that no length is missing is checked after.
#
#   bench/browser/run_loader_100k.sh [ROUNDS] [FILES]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
files=${2:-100000}
bench=build/bench/browser/bench_browser_loader
[[ -x $bench ]] || { echo "run_loader_100k: build $bench first"; exit 2; }
command -v Xvfb >/dev/null || { echo "run_loader_100k: Xvfb is missing (scripts/setup.sh installs it)"; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The folder: a file system allows only so many links to one file (ext4:
# 65 000), so a fresh copy of the file is linked every 50 000 names.
folder=$work/folder
mkdir "$folder"
perl -e '
  my ($folder, $files) = @ARGV;
  my $frames = 4410; # 0.1 s at 44.1 kHz, stereo, 16 bit
  my $data = $frames * 4;
  my $wav = pack("A4VA4A4VvvVVvvA4V", "RIFF", 36 + $data, "WAVE", "fmt ", 16, 1, 2, 44100,
                 44100 * 4, 4, 16, "data", $data) . ("\0" x $data);
  my $source;
  for my $i (0 .. $files - 1) {
    if ($i % 50000 == 0) {
      $source = "$folder/../source$i.wav";
      open(my $out, ">", $source) or die "$source: $!";
      binmode $out;
      print $out $wav;
      close $out;
    }
    my $name = sprintf("%s/Titel %06d.wav", $folder, $i);
    link($source, $name) or die "$name: $!";
  }' "$folder" "$files"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb
mkdir -p "$work/xdg" && chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR=$work/xdg

# Audacious in a home and on a session bus of its own, once per round.
audacious_round() {
  local home=$work/audacious
  rm -rf "$home" && mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
    dbus-run-session -- bash -c '
      folder=$1
      audacious -Q >/dev/null 2>&1 &
      pid=$!
      for _ in $(seq 100); do audtool --playlist-length >/dev/null 2>&1 && break; sleep 0.1; done
      cpu() { local f; read -r -a f </proc/$pid/stat; echo $((f[13] + f[14])); }
      tick=$(getconf CLK_TCK)
      start=$EPOCHREALTIME
      before=$(cpu)
      audtool --playlist-addurl "file://$folder"
      last=$start; lastcpu=$before
      while :; do
        sleep 0.02
        now=$EPOCHREALTIME; c=$(cpu)
        if ((c != lastcpu)); then last=$now; lastcpu=$c; fi
        awk -v a="$now" -v b="$last" -v s="$start" "BEGIN { exit !(a - b > 1.5 || a - s > 120) }" && break
      done
      entries=$(audtool --playlist-length)
      known=0
      for n in 1 $((entries / 2)) $entries; do
        [[ $(audtool --playlist-tuple-data length $n 2>/dev/null) == 100 ]] && known=$((known + 1))
      done
      awk -v s="$start" -v l="$last" -v c=$((lastcpu - before)) -v t="$tick" -v e="$entries" -v k="$known" \
        "BEGIN { printf \"audacious: %d entries, lengths in %.0f ms after the add, %.2f s of CPU (first, middle and last entry: %d of 3 with their length)\\n\", e, (l - s) * 1000, c / t, k }"
      audtool --shutdown 2>/dev/null || kill $pid
      wait $pid 2>/dev/null || true
    ' bash "$folder" 2> >(grep -v "Failed to set fd limit" >&2)
}

for round in $(seq "$rounds"); do
  echo "== round $round of $rounds (load $(cut -d' ' -f1-3 /proc/loadavg))"
  "$bench" "$folder" 2>/dev/null
  if command -v audacious >/dev/null && command -v audtool >/dev/null && command -v dbus-run-session >/dev/null; then
    audacious_round
  fi
done
