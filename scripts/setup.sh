#!/usr/bin/env bash
# Installs the Debian packages Sonello needs (only those missing, with at most
# one apt-get update), then configures and builds in Release into ./build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-svg-dev libgl-dev
  fonts-liberation2 fonts-dejavu-core
  xvfb xauth
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # the decoders of compressed wave files: IMA and Microsoft ADPCM (adpcmdec)
  # and GSM 6.10 (gsmdec)
  gstreamer1.0-plugins-bad
  libfluidsynth-dev fluid-soundfont-gm
  gstreamer1.0-pulseaudio gstreamer1.0-alsa
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base-apps sox lame
  # the sound-path tests also run against PipeWire with its PulseAudio service,
  # and stand in for the PulseAudio client library's stream time
  pipewire pipewire-pulse wireplumber libpulse-dev
  desktop-file-utils appstream
  # the package's check: Debian's own package checker
  lintian
  # a session bus of the tests' own (MPRIS2), and the end-to-end test's
  # keyboard and mouse on its virtual display
  dbus xdotool
  # the window tests': a real window manager, the accessibility bus that
  # screen readers read, and screenshots of the virtual display
  openbox at-spi2-core gstreamer1.0-tools
  # a screen reader and its speech server (whose dummy output module needs no
  # synthesizer), to hear what the program tells readers
  orca speech-dispatcher
  # the tests' own small file system that stands in for a network share
  fuse3 libfuse3-dev
  # the fuzz harnesses (scripts/fuzz.sh): clang++ with libFuzzer and the sanitizers
  clang clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
