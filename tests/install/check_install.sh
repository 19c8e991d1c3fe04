#!/usr/bin/env bash
# Installs the build into a temporary root and checks what a Linux desktop
# reads from it: the program, the menu entry, the AppStream metadata and the
# icon, all under one id; and the manual pages.
# check_install.sh <build folder> <id>
set -euo pipefail
build=$1 id=$2

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is missing; scripts/setup.sh installs it"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr

desktop=$usr/share/applications/$id.desktop
metainfo=$usr/share/metainfo/$id.metainfo.xml
icon=$usr/share/icons/hicolor/scalable/apps/$id.svg
[[ -x $usr/bin/sonello ]] || fail "bin/sonello is not installed"
for f in "$desktop" "$metainfo" "$icon"; do
  [[ -s $f ]] || fail "${f#"$root"} is not installed"
done

# The icon theme's fixed sizes, as PNG files of their size (width and height
# are the first two fields of the IHDR chunk, from byte 16).
for size in 16 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
  [[ -s $png ]] || fail "${png#"$root"} is not installed"
  [[ $(od -An -tx1 -N8 "$png" | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "${png#"$root"} is no PNG"
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3 * 256 + $4, $7 * 256 + $8}')
  [[ $dims == "$size $size" ]] || fail "${png#"$root"} is $dims pixels, not $size"
done

# The manual pages, English and German, compressed without a name or a time
# stamp (gzip -n: the flags byte 3 and the time in bytes 4 to 7 are zero).
for page in man1 de/man1; do
  page=$usr/share/man/$page/sonello.1.gz
  [[ -s $page ]] || fail "${page#"$root"} is not installed"
  gzip -t "$page" || fail "${page#"$root"} is no gzip file"
  [[ $(od -An -tx1 -j3 -N5 "$page" | tr -d ' \n') == 0000000000 ]] ||
    fail "${page#"$root"} carries a name or a time stamp"
  zcat "$page" | grep -q '^\.TH SONELLO 1 ' || fail "${page#"$root"} is no manual page of sonello(1)"
done

# The validators print warnings and hints without failing; any output is a
# finding here.
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[[ -z $out ]] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also matches the metadata with the menu entry and the icon.
appstreamcli validate-tree --no-net "$usr" || fail "appstreamcli validate-tree"

key() { sed -n "s/^$1=//p" "$desktop"; }
[[ $(key Exec) == sonello ]] || fail "Exec is '$(key Exec)', not the bare program"
[[ $(key Icon) == "$id" ]] || fail "Icon is '$(key Icon)', not $id"
[[ $(key Categories) == "AudioVideo;Audio;Player;" ]] || fail "Categories is '$(key Categories)'"
! grep -q '^MimeType=' "$desktop" || fail "MimeType set, but the program opens no file it is given"
grep -q '^Comment=.*Dateien' "$desktop" || fail "no German Comment"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
  fail "the metadata does not launch $id.desktop"
grep -q '<summary xml:lang="de">' "$metainfo" || fail "no German summary"
grep -q '<release version="[^"]*" date="' "$metainfo" || fail "no dated release"
grep -q '<svg' "$icon" || fail "the icon is no SVG"
echo "installed and valid: bin/sonello, sonello.1 (en, de), $id.desktop, $id.metainfo.xml, $id.svg and PNG"
