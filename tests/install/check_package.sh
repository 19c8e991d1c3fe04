#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks its
# name, its files and that apt can satisfy its dependencies on this system.
# check_package.sh <build folder> <version> <id>
set -euo pipefail
build=$1 version=$2 id=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps apt-get; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (not a Debian system)"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$out/sonello_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack wrote: $(cd "$out" && ls -- *.deb)"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == sonello ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
depends=$(field Depends)
echo "Depends: $depends"
# What the program loads at run time besides what it links.
for p in libqt6widgets6 libqt6svg6 libqt6dbus6 qt6-qpa-plugins libgstreamer1.0-0 \
         gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-pulseaudio \
         libfluidsynth3 fluid-soundfont-gm fonts-liberation2; do
  [[ ",$depends" =~ [,\ |]$p([ ,]|$) ]] || fail "Depends lacks $p"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/sonello ./usr/share/applications/$id.desktop \
         ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/$id.svg \
         ./usr/share/doc/sonello/copyright ./usr/share/doc/sonello/changelog.gz; do
  grep -qxF "$f" <<<"$files" || fail "the package lacks $f"
done

# The licence as Debian reads it, and a changelog whose newest entry is this
# version.
docs=$out/docs
dpkg-deb -x "$deb" "$docs"
copyright=$docs/usr/share/doc/sonello/copyright
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "copyright is not in the machine-readable format"
grep -q '^License: GPL-3+$' "$copyright" || fail "copyright names no GPL-3+ licence"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not point to the licence text"
changelog=$(zcat "$docs/usr/share/doc/sonello/changelog.gz") || fail "changelog.gz is not gzip"
[[ $(dpkg-parsechangelog -l- -SVersion <<<"$changelog") == "$version" ]] ||
  fail "the changelog's version is not $version"
[[ $(dpkg-parsechangelog -l- -SSource <<<"$changelog") == sonello ]] ||
  fail "the changelog is not sonello's"

# A simulation needs no root; it resolves the Depends line against the
# installed packages and the package lists.
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; fail "apt cannot install $(basename "$deb")"; }
grep -q '^Inst sonello ' "$out/apt.log" || { cat "$out/apt.log" >&2; fail "apt would not install sonello"; }
echo "built and installable: $(basename "$deb")"
