#!/usr/bin/env bash
# Installs the build into a temporary root and checks what a Linux desktop
# reads from it: the program, the menu entry, the AppStream metadata and the
# icon, all under one id.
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
echo "installed and valid: bin/sonello, $id.desktop, $id.metainfo.xml, $id.svg"
