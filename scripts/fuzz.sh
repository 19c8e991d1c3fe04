#!/usr/bin/env bash
# Builds every libFuzzer harness (fuzz/fuzz_<name>.cpp) with clang into
# build-fuzz/, replays each one's regression inputs (fuzz/regressions/<name>/)
# and then fuzzes it for the given number of seconds (default 30) over its
# seed corpus (made by fuzz/make_corpus.sh) and those inputs. Fails on any
# crash, sanitizer report, leak, slow input or broken contract; the input that
# did it is kept in build-fuzz/artifacts/<name>/.
#
# Usage: scripts/fuzz.sh [seconds] [name...]
# Per-harness libFuzzer flags, one per line, may be put in
# fuzz/fuzz_<name>.options; a dictionary in fuzz/fuzz_<name>.dict is used.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "usage: scripts/fuzz.sh [seconds] [name...]" >&2; exit 2; }

build=build-fuzz
names=("$@")
if ((${#names[@]} == 0)); then
    for source in fuzz/fuzz_*.cpp; do
        name=${source#fuzz/fuzz_}
        names+=("${name%.cpp}")
    done
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cxx=$(command -v clang++-14 || command -v clang++) || { echo "fuzz: clang++ not found (scripts/setup.sh installs it)" >&2; exit 1; }
# A build folder made with another compiler is started afresh.
if [[ -f $build/CMakeCache.txt ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$cxx" "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
cmake -S . -B "$build" -DSONELLO_FUZZ=ON -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
targets=()
for name in "${names[@]}"; do targets+=("fuzz_$name"); done
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
fuzz/make_corpus.sh "${names[@]}" >/dev/null

# Leaks are errors; a stop on the first sanitizer report of any kind.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One harness: its regression inputs replayed, then a run of the given length.
# Prints its result; returns non-zero when it failed.
run_one() {
    local name=$1
    local binary=$build/fuzz/fuzz_$name
    [[ -x "$binary" ]] || { echo "fuzz: $binary was not built (sonello_fuzzer($name) in fuzz/CMakeLists.txt?)" >&2; return 1; }
    local artifacts=$build/artifacts/$name
    local work=$build/corpus/$name       # what the fuzzer adds, kept between runs
    local log=$build/logs/$name.log
    mkdir -p "$artifacts" "$work" "$(dirname "$log")"
    local flags=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "-artifact_prefix=$artifacts/")
    [[ -f fuzz/fuzz_$name.options ]] && mapfile -t -O ${#flags[@]} flags < <(grep -v '^\s*\(#\|$\)' "fuzz/fuzz_$name.options")
    [[ -f fuzz/fuzz_$name.dict ]] && flags+=("-dict=fuzz/fuzz_$name.dict")
    local dirs=("$work" "fuzz/corpus/$name")

    local regressions=()
    if [[ -d fuzz/regressions/$name ]]; then
        dirs+=("fuzz/regressions/$name")
        mapfile -t regressions < <(find "fuzz/regressions/$name" -type f | sort)
    fi
    if ((${#regressions[@]})) && ! "$binary" "${flags[@]}" "${regressions[@]}" >"$log" 2>&1; then
        echo "fuzz: $name FAILED on a regression input; see $log" >&2
        tail -n 30 "$log" >&2
        return 1
    fi
    if ((seconds > 0)); then
        if "$binary" "${flags[@]}" -max_total_time="$seconds" "${dirs[@]}" >>"$log" 2>&1; then
            echo "fuzz: $name ok, ${#regressions[@]} regression inputs, $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$') runs in ${seconds} s"
        else
            echo "fuzz: $name FAILED; input kept in $artifacts/, log $log" >&2
            tail -n 40 "$log" >&2
            return 1
        fi
    else
        echo "fuzz: $name ok, ${#regressions[@]} regression inputs replayed"
    fi
}

# Each harness is one process on one core: as many run at once as there are
# cores, so that the stage takes about one run's length on a big machine and
# a run per two harnesses on two cores. A harness's output is printed whole
# when it ends, so that the lines of two never mix.
slots=$(nproc)
((slots >= 1)) || slots=1
declare -A pids=()
failed=()
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
reap() {
    local name
    for name in "${!pids[@]}"; do
        if ! kill -0 "${pids[$name]}" 2>/dev/null; then
            wait "${pids[$name]}" || failed+=("$name")
            cat "$results/$name"
            unset "pids[$name]"
        fi
    done
}
for name in "${names[@]}"; do
    while ((${#pids[@]} >= slots)); do
        sleep 0.2
        reap
    done
    run_one "$name" >"$results/$name" 2>&1 &
    pids[$name]=$!
done
while ((${#pids[@]})); do
    sleep 0.2
    reap
done

if ((${#failed[@]})); then
    echo "fuzz: failed: ${failed[*]}" >&2
    echo "fuzz: to keep a finding, copy it to fuzz/regressions/<name>/ once fixed" >&2
    exit 1
fi
