#!/usr/bin/env bash
# Builds the tests of the engine, of playback, of the MPRIS2 service, of the
# folder listing, of the file system calls and of the loader with
# ThreadSanitizer into build-tsan/ and runs them headless. These are the tests
# whose code runs on more than one thread (pipeline workers, GStreamer
# streaming threads, the probe's worker, the file system workers, the
# loader's job that takes sizes and lengths ahead). The program itself, built
# so as well, goes through the end-to-end walk (tests/e2e/test_walk.cpp:
# files of every format, every play mode, folder changes while the loader
# runs, the end while playing), whose check of the program's exit code is the
# sanitizer's verdict over all its threads. Any race report fails its test;
# scripts/tsan.supp may only hold reports that lie wholly inside GLib,
# GStreamer or Qt, which are built without ThreadSanitizer.
# Usage: scripts/tsan.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-tsan
tests='^test_(engine|playback)_|^test_desktop_mpris$|^test_fileext_folderlisting$|^test_classlib_filesystemcall$|^test_browser_loader$|^test_e2e_walk$'
san="-fsanitize=thread -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DSONELLO_BENCH=OFF "${launcher[@]}" \
    "-DCMAKE_CXX_FLAGS=-O1 -g1 $san" "-DCMAKE_EXE_LINKER_FLAGS=$san" >/dev/null
# Only the test programs that run here (and what they link).
mapfile -t targets < <(ctest --test-dir "$build" -N -R "$tests" | sed -n 's/^ *Test *#[0-9]*: //p')
((${#targets[@]})) || { echo "tsan: no tests match $tests" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
# halt_on_error=0: every report of a run is printed; the test still fails
# (exit code 66) when there was any.
# ignore_noninstrumented_modules=1: what GLib, GStreamer, Qt and the other
# uninstrumented libraries do through intercepted functions is not judged
# (scripts/tsan.supp says why). die_after_fork=0: tests start programs with
# QProcess from a process with threads; without it the sanitizer ends the
# test at its next thread start.
# GLib's slice allocator hands a freed block to the next allocation on any
# thread without a call that the sanitizer sees, so two of our own writes to
# one GstBuffer's fields, a buffer freed and another made in its place on
# another streaming thread, looked like a race. With plain malloc and free
# the sanitizer sees the block freed and made anew.
export G_SLICE=always-malloc
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$PWD/scripts/tsan.supp:print_suppressions=0:second_deadlock_stack=1:history_size=4:halt_on_error=0:ignore_noninstrumented_modules=1:die_after_fork=0}
jobs=$(nproc)
((jobs >= 2)) || jobs=2
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 900 -R "$tests" "$@"
