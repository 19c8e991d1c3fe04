#!/usr/bin/env bash
# Writes the seed corpora of the fuzz harnesses, each made here from text and
# printf escapes (no files of unknown origin): fuzz/corpus/<name>/ for
# fuzz_<name>. Every shell function named corpus_<name> below is run with
# fuzz/corpus/<name>/ emptied and made the current folder; to seed a new
# harness, add one such function. Usage: fuzz/make_corpus.sh [name...]
set -euo pipefail
cd "$(dirname "$0")"
out="$PWD/corpus"

# seed <file> <printf format> [args...]: one seed file from a printf format
# ("\x52\x49\x46\x46" for bytes).
seed() {
    local file=$1
    shift
    # shellcheck disable=SC2059
    printf "$@" >"$file"
}

# repeat <count> <text>: the text count times, on stdout.
repeat() {
    local i
    for ((i = 0; i < $1; ++i)); do printf '%s' "$2"; done
}

# ---- mount table (/proc/self/mountinfo text)
mountline() { # id parent major:minor mount-point type
    printf '%s %s %s / %s rw,relatime shared:%s - %s /dev/x rw\n' "$1" "$2" "$3" "$4" "$1" "$5"
}
corpus_mounttable() {
    {
        mountline 21 1 0:20 / overlay
        mountline 22 21 0:21 /proc proc
        mountline 23 21 0:22 /sys sysfs
        mountline 24 21 0:6 /dev devtmpfs
        mountline 25 21 0:27 /run tmpfs
        mountline 26 21 8:1 /home ext4
        mountline 27 21 8:17 '/media/anna/My\040Music' vfat
        mountline 28 21 11:0 /media/cdrom iso9660
        mountline 29 21 0:50 /mnt/nas nfs4
        mountline 30 21 0:54 /mnt/ssh fuse.sshfs
        mountline 31 21 0:56 /tmp tmpfs
        mountline 32 21 1:0 /mnt/brd ext2
    } >system
    {   # the same point mounted over itself, the topmost listed first
        mountline 41 40 0:56 /mnt/data tmpfs
        mountline 40 21 8:0 /mnt/data ext4
        mountline 42 21 0:31 /boot/efi autofs
        mountline 43 42 8:1 /boot/efi vfat
        mountline 44 44 8:0 /mnt/cycle ext4
    } >stacked
    seed optional '36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 propagate_from:2 - ext3 /dev/root rw\n'
    seed escapes '50 1 8:0 / /mnt/back\\134slash\\011tab\\012nl\\040 rw - ext4 /dev/sda rw\n'
    seed damaged '1 2 3:4 / / rw -\n1 2 x:y / /a rw - ext4\n - - - - - - - -\n1 2 3 / relative rw - ext4 d o\n'
    seed empty ''
}

# ---- column layouts ("Caption:Width[?alignment]" joined by "+")
corpus_layout() {
    seed default 'Titel:150+Länge:100?right+Dateiname:250+Dateigröße:80?right'
    seed playlists 'Wiedergabelisten:200'
    seed aligned 'A:10?center+B:20?center+C:30?Right+D:40?'
    seed odd 'a:b:30+50+: -5+:+2147483647+-2147483648'
    seed bad 'A:10+B:x+C:99999999999'
    seed empty ''
}

# ---- driver: runs every corpus_<name> above, or the ones named
names=("$@")
if ((${#names[@]} == 0)); then
    mapfile -t names < <(declare -F | sed -n 's/^declare -f corpus_//p')
fi
for name in "${names[@]}"; do
    declare -F "corpus_$name" >/dev/null || { echo "make_corpus: no corpus_$name" >&2; exit 1; }
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name"
    (cd "$out/$name" && "corpus_$name")
    echo "make_corpus: $name: $(find "$out/$name" -type f | wc -l) seeds"
done
