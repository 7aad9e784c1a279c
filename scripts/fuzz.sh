#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on every
# library they link) and runs each for a while. A target that finds a fault stops and leaves its
# input as crash-* in the build's fuzz folder; the script then exits non-zero.
#
# Usage: scripts/fuzz.sh [seconds per target, default 20] [target ...]
# Environment: FUZZ_BUILD_DIR (default build-fuzz, absolute or relative to the source tree; a
# folder of its own, since its cache differs from the test build's), JOBS.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
seconds=${1:-20}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(settings_fuzz tr_fuzz csv_fuzz paths_fuzz)
build=$(build_dir FUZZ_BUILD_DIR build-fuzz)

# clang and its libFuzzer runtime (Debian's clang pulls in libclang-rt-*-dev).
if ! command -v clang++ >/dev/null; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "clang is missing. Run as root: apt-get install -y clang" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq clang
fi

# The compiler is named, not left to the environment, so a folder configured with another one
# starts afresh with clang rather than building no fuzz target.
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$(command -v clang++)" -DOSTREL_FUZZ=ON \
    -DOSTREL_GUI=OFF -DBUILD_TESTING=OFF -DOSTREL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

cd "$build/fuzz"
status=0
for t in "${targets[@]}"; do
    corpus="corpus/$t"
    mkdir -p "$corpus"
    # Seeds kept in the source tree start each run where earlier finds left off.
    if [ -d "$here/fuzz/seeds/$t" ]; then
        cp -n "$here/fuzz/seeds/$t"/* "$corpus"/ 2>/dev/null || true
    fi
    echo "== $t (${seconds}s)"
    if ./"$t" "$corpus" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$t-" \
        >"$t.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$t.log")
        echo "   ok, ${runs:-?} executions"
    else
        status=1
        echo "   FAILED, see $build/fuzz/$t.log:"
        grep -E "invariant broken|ERROR:|SUMMARY:|Test unit written" "$t.log" | head -5 | sed 's/^/   /'
    fi
done
exit $status
