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

# ---- media files: raw bytes on stdout
hex() { # hex 52 49 46 46: the bytes
    local b
    for b in "$@"; do printf "\\x$b"; done
}
le16() { printf "$(printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)))"; }
le32() {
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
be16() { printf "$(printf '\\x%02x\\x%02x' $(($1 >> 8 & 255)) $(($1 & 255)))"; }
be32() {
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) \
        $(($1 >> 8 & 255)) $(($1 & 255)))"
}
zeros() { head -c "$1" /dev/zero; }
# sized <tag> <size field: le32|be32> <command...>: tag, the size of what the
# command writes, then that
sized() {
    local tag=$1 order=$2 body
    shift 2
    body=$(mktemp)
    "$@" >"$body"
    printf '%s' "$tag"
    "$order" "$(stat -c %s "$body")"
    cat "$body"
    rm -f "$body"
}

# wave_fmt <format tag> <channels> <rate> <bits>: a 16-byte format chunk
wave_fmt() {
    printf 'fmt '; le32 16
    le16 "$1"; le16 "$2"; le32 "$3"; le32 $(($3 * $2 * $4 / 8)); le16 $(($2 * $4 / 8)); le16 "$4"
}
wave() { # wave <command writing the chunks after "WAVE">
    printf 'RIFF'; le32 0; printf 'WAVE'; "$@"
}
w_pcm16() { wave_fmt 1 2 44100 16; printf 'data'; le32 400; zeros 400; }
w_float() { wave_fmt 3 1 8000 32; printf 'data'; le32 64; zeros 64; }
w_extensible() {
    printf 'fmt '; le32 40
    le16 0xFFFE; le16 2; le32 48000; le32 288000; le16 6; le16 24
    le16 22; le16 24; le32 3; hex 01 00 00 00 00 00 10 00 80 00 00 aa 00 38 9b 71
    printf 'data'; le32 60; zeros 60
}
w_chunks() {
    printf 'JUNK'; le32 3; zeros 4
    wave_fmt 1 1 11025 8
    printf 'fact'; le32 4; le32 100
    sized LIST le32 printf 'INFOINAM\x05\x00\x00\x00Lied\x00\x00'
    printf 'data'; le32 101; zeros 102
    sized LIST le32 printf 'INFOICMT\x02\x00\x00\x00x\x00'
    printf 'cue '; le32 4; zeros 4
}
w_sizes() { wave_fmt 1 2 44100 16; printf 'data'; le32 0; zeros 40; printf 'data'; le32 99999; zeros 8; }
w_wrap() { wave_fmt 1 2 44100 16; printf 'abcd'; le32 "$1"; printf 'data'; hex 02 00 00 00 00 00; }
w_wrap_after() { wave_fmt 1 2 44100 16; printf 'data'; le32 8; zeros 8; printf 'LIST'; le32 "$1"; printf 'adtx'; printf 'data'; le32 4; zeros 4; }
# wave_cfmt <tag> <channels> <rate> <byte rate> <block align> <bits> [hex bytes
# of the extension...]: a format chunk of a compressed format
wave_cfmt() {
    local fields="le16 $1; le16 $2; le32 $3; le32 $4; le16 $5; le16 $6"
    shift 6
    sized 'fmt ' le32 eval "$fields; hex $*"
}
fact() { printf 'fact'; le32 4; le32 "$1"; }
# IMA ADPCM, 8000 Hz mono, 4 blocks of 256 bytes (505 samples each).
w_ima() { wave_cfmt 0x11 1 8000 4055 256 4 02 00 f9 01; fact 2000; printf 'data'; le32 1024; zeros 1024; }
# Microsoft ADPCM with its seven coefficient pairs, 3 blocks of 500 samples.
w_ms() {
    wave_cfmt 2 1 8000 4096 256 4 20 00 f4 01 07 00 00 01 00 00 00 02 00 ff 00 00 00 00 c0 00 \
        40 00 f0 00 00 00 cc 01 30 ff 88 01 18 ff
    fact 1500; printf 'data'; le32 768; zeros 768
}
# GSM 6.10: 3 blocks of 65 bytes (320 samples each), an odd data chunk.
w_gsm() { wave_cfmt 0x31 1 8000 1625 65 0 02 00 40 01; fact 960; printf 'data'; le32 195; zeros 196; }
# MPEG layer 3 with ffmpeg's MPEGLAYER3WAVEFORMAT (block alignment 1152) and
# 5 frames of 417 bytes: an odd data chunk.
w_mpeg() {
    wave_cfmt 0x55 2 44100 16000 1152 0 0c 00 01 00 02 00 00 00 a1 01 01 00 71 05
    printf 'data'; le32 2085; frames 5 frame128; printf '\x00'
}
w_ext_ima() {
    printf 'fmt '; le32 40
    le16 0xFFFE; le16 1; le32 8000; le32 4055; le16 256; le16 4
    le16 22; le16 4; le32 4; hex 11 00 00 00 00 00 10 00 80 00 00 aa 00 38 9b 71
    printf 'data'; le32 512; zeros 512
}
# An odd data chunk (8-bit mono) and its pad byte, then what follows it.
w_odd() { wave_fmt 1 1 11025 8; printf 'data'; le32 101; zeros 101; printf '\x00'; "$@"; }
w_odd_list() { sized LIST le32 printf 'INFOISFT\x04\x00\x00\x00sox\x00'; }
corpus_wav() {
    wave w_odd true >odd-pad
    wave w_odd w_odd_list >odd-pad-list
    wave w_pcm16 >stray-bytes
    printf 'abc' >>stray-bytes
    wave w_pcm16 >pcm16
    wave w_float >float
    wave w_extensible >extensible
    wave w_chunks >chunks
    wave w_sizes >sizes
    # Chunk sizes that wrapped a 32-bit offset back onto itself.
    wave w_wrap 0xFFFFFFF7 >regress-wrap-fffffff7
    wave w_wrap 0xFFFFFFF8 >regress-wrap-fffffff8
    wave w_wrap_after 0xFFFFFFFF >regress-wrap-ffffffff
    # Compressed formats.
    wave w_ima >ima-adpcm
    wave w_ms >ms-adpcm
    wave w_gsm >gsm
    wave w_mpeg >mpeg
    wave w_ext_ima >extensible-ima
}

# smf <format> <tracks> <division>: the header chunk
smf() { printf 'MThd'; be32 6; be16 "$1"; be16 "$2"; be16 "$3"; }
track() { sized MTrk be32 hex "$@"; } # track <hex bytes of the body>
eot=(00 ff 2f 00)
tempo=(00 ff 51 03 07 a1 20)
corpus_midi() {
    { smf 0 1 480; track "${tempo[@]}" 00 90 3c 64 83 60 80 3c 40 "${eot[@]}"; } >format0
    {
        smf 1 3 96
        track "${tempo[@]}" 60 ff 51 03 0f 42 40 60 ff 58 04 04 02 18 08 "${eot[@]}"
        track 00 c0 05 00 90 3c 64 30 3c 00 00 3e 64 30 3e 00 "${eot[@]}"
        track 00 b1 07 64 00 e1 00 40 10 d1 20 00 a1 3c 10 81 40 91 40 64 "${eot[@]}"
    } >format1
    { smf 2 2 480; track 00 90 3c 64 60 80 3c 00 "${eot[@]}"; track 30 90 40 64 "${eot[@]}"; } >format2
    { smf 0 1 0xE728; track 00 90 3c 64 89 52 3c 00 "${eot[@]}"; } >smpte
    {
        smf 0 1 480
        track 00 f0 05 7e 7f 09 01 f7 00 f7 02 f3 01 00 ff 01 04 54 65 78 74 00 ff 03 00 \
            00 90 3c 64 83 60 3c 00 "${eot[@]}"
    } >sysex-meta
    {
        printf 'RIFF'; le32 0; printf 'RMID'
        sized data le32 eval 'smf 0 1 480; track 00 90 3c 64 83 60 80 3c 40 "${eot[@]}"'
    } >rmid
    head -c 30 format0 >cut
    # Division 1 at 1 s a quarter: a gap of 300 000 s, longer than a delta
    # time of 4 bytes holds in ms.
    { smf 0 1 1; track 00 ff 51 03 0f 42 40 00 90 3c 64 92 a7 60 80 3c 40 "${eot[@]}"; } >regress-long-gap
    # A data byte where a status byte belongs, with no running status.
    { smf 0 1 480; track 00 3c 64 "${eot[@]}"; } >regress-stray-data
}

corpus_cda() { # "RIFF" size "CDDA" "fmt " 24, version, track, serial, first sector, sectors, MSF
    cda() { printf 'RIFF'; le32 36; printf 'CDDAfmt '; le32 24; le16 1; le16 "$1"; le32 0x12345678; le32 0; le32 "$2"; hex 00 02 00 00 00 0a 24 00; }
    cda 5 12038 >track05
    cda 99 0xFFFFFFFF >longest
    cda 0 75 >track00
    cda 1 75 >cut
    truncate -s 40 cut
}

# ---- MPEG audio (MP3): MPEG-1 layer III frames with silent (all-zero) bodies
frame128() { printf '\xFF\xFB\x90\x64'; zeros 413; } # 128 kbit/s, 44100 Hz: 417 bytes
frame160() { printf '\xFF\xFB\xA0\x64'; zeros 518; } # 160 kbit/s: 522 bytes
frame22k() { printf '\xFF\xF3\x48\xC4'; zeros 204; } # MPEG-2, 32 kbit/s, 22050 Hz mono: 208 bytes
frames() { local i; for ((i = 0; i < $1; ++i)); do "$2"; done; }
vbrpair() { frame128; frame160; }
xing() { printf '\xFF\xFB\x90\x64'; zeros 32; printf 'Xing'; be32 3; be32 "$1"; be32 $(($1 * 417)); zeros 365; }
# lame_xing <frames> <bytes>: an Info frame with a LAME tag (encoder delay
# 576, padding 990, as lame writes for a 3.700 s tone in 143 frames)
lame_xing() {
    printf '\xFF\xFB\x90\x64'; zeros 32; printf 'Info'; be32 15; be32 "$1"; be32 "$2"
    zeros 100; be32 0; printf 'LAME3.100'; zeros 12; hex 24 03 de; zeros 237
}
vbri() { printf '\xFF\xFB\x90\x64'; zeros 32; printf 'VBRI\x00\x01\x00\x00\x00\x32'; be32 4170; be32 "$1"; zeros 363; }
id3v2() { printf 'ID3\x04\x00\x00\x00\x00\x01\x00'; zeros 128; } # a tag of 128 bytes
mp3_seeds() {
    frames 6 frame128 >cbr
    { xing 9; frames 8 frame128; } >xing
    { vbri 6; frames 5 frame128; } >vbri
    { id3v2; zeros 100; frames 5 frame128; printf 'TAG'; zeros 125; } >tags
    frames 3 vbrpair >vbr
    frames 6 frame22k >mpeg2
    frames 2 frame128 >short
    { lame_xing 20 $((21 * 417)); frames 20 frame128; } >lame
    # Cut short: the header counts more frames and bytes than are left.
    { lame_xing 143 60185; frames 30 frame128; } >lame-cut
    { xing 4000; frames 10 frame128; } >xing-cut
    { vbri 500; frames 6 frame128; } >vbri-cut
}
# fuzz_mp3 reads a leading "H" and two bytes as a hole after the input.
corpus_mp3() {
    mp3_seeds
    { printf 'H\x00\x04'; frames 3 vbrpair; } >hole
}

# ---- the length policy: every kind of file the list offers. The last byte
# of an input picks the name the policy sees (.mp3, .wav, .mid, .cda).
corpus_probe() {
    mp3_seeds
    # Wave: 16-bit stereo, 100 frames.
    { printf 'RIFF'; le32 436; printf 'WAVEfmt '; le32 16; printf '\x01\x00\x02\x00'; le32 44100
      le32 176400; printf '\x04\x00\x10\x00data'; le32 400; zeros 400; } >wave
    # Compressed wave files: ADPCM and MPEG layer 3.
    wave w_ima >ima-adpcm
    wave w_mpeg >mpeg-wave
    # MIDI: a tempo track and a note, format 1; the same in RIFF RMID.
    { smf 1 2 480; track 00 ff 51 03 07 a1 20 00 ff 2f 00
      track 00 90 3c 64 83 60 80 3c 40 00 ff 2f 00; } >midi
    { printf 'RIFF'; le32 $(($(stat -c %s midi) + 12)); printf 'RMIDdata'; le32 "$(stat -c %s midi)"
      cat midi; } >rmid
    # A CD track file: track 3, 750 sectors.
    { printf 'RIFF'; le32 36; printf 'CDDAfmt '; le32 24; printf '\x01\x00\x03\x00'; le32 305419896
      le32 3150; le32 750; printf '\x00\x2A\x00\x00\x00\x0A\x00\x00'; } >cda
    # The start of an Ogg Vorbis stream, for the type finding.
    { printf 'OggS\x00\x02'; zeros 20; printf '\x01\x1E\x01vorbis'; zeros 23; } >ogg
}

# ---- the URIs of the program's own sources: as the player writes them,
# and paths to be written as one.
corpus_sourceuri() {
    printf 'sonello-midi:///home/a/Lied.mid' >midi
    printf 'sonello-adpcm:///Musik/Gr%%C3%%BC%%C3%%9Fe%%20%%231.wav' >escaped
    printf 'sonello-wave:///x/%%FF%%00.wav' >nul
    printf '/Musik/Lied (1) #2 50%%.wav' >path
}

# ---- the wave streams of the program's own source: ADPCM files, and files
# streamed to the parser (an odd data chunk, MPEG audio in a wave file).
corpus_wavesource() {
    wave w_ima >ima-adpcm
    wave w_ms >ms-adpcm
    wave w_ext_ima >extensible-ima
    wave w_odd true >odd-pad
    wave w_mpeg >mpeg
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
