#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs them all headless. Any sanitizer report fails its test:
# undefined behaviour stops the program, and leaks are reported at exit except
# those listed in scripts/lsan.supp (libraries outside the project only).
# Usage: scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-asan
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# -O1 keeps the build and the runs quick; -g1 gives the reports file and line.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DSONELLO_BENCH=OFF "${launcher[@]}" \
    "-DCMAKE_CXX_FLAGS=-O1 -g1 $san" "-DCMAKE_EXE_LINKER_FLAGS=$san" >/dev/null
cmake --build "$build" -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
SOUND_JOBS=2 scripts/ctest-phases.sh "$build" --timeout 600 "$@"
