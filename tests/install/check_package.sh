#!/usr/bin/env bash
# Builds the Debian package with CPack into a temporary folder and checks its
# name, its files, what lintian finds in it, that a second build gives the
# same bytes, and that apt can satisfy its dependencies on this system.
# check_package.sh <build folder> <source folder> <version> <id>
set -euo pipefail
build=$1 source=$2 version=$3 id=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps apt-get; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (not a Debian system)"; exit 77; }
done
command -v lintian >/dev/null || fail "lintian is missing; scripts/setup.sh installs it"

out=$(mktemp -d)
second_job=
# A check that fails while the second package is built waits for it to end.
trap '[[ -z $second_job ]] || wait "$second_job" 2>/dev/null; rm -rf "$out"' EXIT
# package <folder> [env assignments...]: cpack into <folder>, prints the .deb
package() {
  local dir=$1
  shift
  mkdir -p "$dir"
  env "$@" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir" >"$dir/cpack.log" 2>&1 ||
    { cat "$dir/cpack.log" >&2; fail "cpack -G DEB"; }
  local deb=$dir/sonello_${version}_$(dpkg --print-architecture).deb
  [[ -f $deb ]] || fail "no $(basename "$deb"); cpack wrote: $(cd "$dir" && ls -- *.deb)"
  echo "$deb"
}
deb=$(package "$out/first" -u SOURCE_DATE_EPOCH)

# The same commit gives the same bytes. A second package takes its time from
# outside (the time the first took on its own: the last commit's, or outside
# git the changelog's), finds no git, and is built some seconds later under
# another umask and time zone; whatever of that reached the package would
# make it differ. It is built while the first one is checked (the build
# folder is up to date after the first).
if ! time=$(git -C "$source" log -1 --format=%ct 2>/dev/null); then
  time=$(dpkg-parsechangelog -l "$build/changelog" -STimestamp)
fi
(umask 077; package "$out/second" SOURCE_DATE_EPOCH="$time" TZ=Asia/Kolkata \
   GIT_DIR=/nonexistent LC_ALL=C.UTF-8) >"$out/second.path" &
second_job=$!

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == sonello ]] || fail "Package is '$(field Package)'"
[[ $(field Version) == "$version" ]] || fail "Version is '$(field Version)'"
depends=$(field Depends)
echo "Depends: $depends"
# What the program loads at run time besides what it links.
for p in libqt6widgets6 libqt6svg6 libqt6dbus6 qt6-qpa-plugins libgstreamer1.0-0 \
         gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-pulseaudio \
         libfluidsynth3 fluid-soundfont-gm fonts-liberation2; do
  [[ ",$depends" =~ [,\ |]$p([ ,]|$) ]] || fail "Depends lacks $p"
done

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
icons=./usr/share/icons/hicolor
for f in ./usr/bin/sonello ./usr/share/applications/$id.desktop \
         ./usr/share/metainfo/$id.metainfo.xml $icons/scalable/apps/$id.svg \
         $icons/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
         ./usr/share/man/man1/sonello.1.gz ./usr/share/man/de/man1/sonello.1.gz \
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

# `man sonello` finds the English page. (The German one is found in a
# German locale only, which a test machine need not have; lintian reads both.)
man=$docs/usr/share/man
[[ $(man -M "$man" -w sonello) == "$man/man1/sonello.1.gz" ]] ||
  fail "man finds '$(man -M "$man" -w sonello)', not the page in man1"

# The program carries no path of the machine it was built on, and was built
# hardened: stack protector, fortified calls (lintian looks for these too),
# a read-only relocation table bound at start.
program=$docs/usr/bin/sonello
for path in "$source" "$build"; do
  ! grep -qaF "$path" "$program" || fail "the program contains the build path $path"
done
dynsyms=$(readelf --dyn-syms --wide "$program")
grep -q ' __stack_chk_fail' <<<"$dynsyms" || fail "the program has no stack protector"
grep -q ' __[a-z]*_chk' <<<"$dynsyms" || fail "the program calls no fortified function"
readelf --program-headers --wide "$program" | grep -q GNU_RELRO || fail "the program has no RELRO"
readelf --dynamic --wide "$program" | grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' ||
  fail "the program is not bound at start (-z now)"

# lintian at its default levels: any error or warning fails, and so does any
# information tag that is not written here with the reason it may stay
# (none is).
tags=$(lintian --fail-on none --display-info "$deb" 2>"$out/lintian.err") ||
  { cat "$out/lintian.err" >&2; fail "lintian could not check the package"; }
tags=$(grep -E '^[EWI]: ' <<<"$tags" || true)
[[ -z $tags ]] || fail "lintian: $tags"

# Every member of the first package bears the commit's time, and the second
# is the same bytes.
stamp=$(TZ=UTC date -d "@$time" '+%Y-%m-%d %H:%M:%S')
for part in --fsys-tarfile --ctrl-tarfile; do
  others=$(dpkg-deb "$part" "$deb" | TZ=UTC tar -tv --full-time | grep -vF " $stamp ./" || true)
  [[ -z $others ]] || fail "members not dated $stamp (the package's time): $others"
done
wait "$second_job" || fail "the second package could not be built"
second=$(<"$out/second.path")
if ! cmp -s "$deb" "$second"; then
  for p in "$deb" "$second"; do
    echo "== $p" >&2
    TZ=UTC ar tv "$p" >&2
    dpkg-deb --fsys-tarfile "$p" | TZ=UTC tar -tv --full-time >&2
  done
  fail "two packages of one commit differ"
fi
echo "reproducible: $(sha256sum "$deb" | cut -c1-64), dated $stamp"

# A simulation needs no root; it resolves the Depends line against the
# installed packages and the package lists.
apt-get install --simulate --no-install-recommends "$deb" >"$out/apt.log" 2>&1 ||
  { cat "$out/apt.log" >&2; fail "apt cannot install $(basename "$deb")"; }
grep -q '^Inst sonello ' "$out/apt.log" || { cat "$out/apt.log" >&2; fail "apt would not install sonello"; }
echo "built, lintian-clean and installable: $(basename "$deb")"
