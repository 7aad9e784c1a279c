#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers, each in a build folder of its own:
#   1. every test with AddressSanitizer (LeakSanitizer included) and UndefinedBehaviorSanitizer,
#      any undefined behaviour fatal;
#   2. the Qt-free tests with ThreadSanitizer: the core's parallel hashing (every search runs on
#      the pool of readers), the language switch from another thread while tr runs, and the rest
#      of the core and common tests, which drive the same threads.
#
# Why ThreadSanitizer leaves out the window tests: Debian's Qt is not built with it. A progress
# text that the scan's worker emits travels to the GUI thread as a queued event, posted and taken
# under Qt's own locks inside libQt6Core; those locks are invisible to ThreadSanitizer, so every
# queued delivery is reported as a race between the worker's allocation of the event and the GUI
# thread's use of it. Those reports are about Qt's hand-over, not about our code, and silencing
# them would need suppressions broad enough to hide a real race in the window too. The window's
# own share of the threading is small: it hands the worker copies and two atomics (the stop flag
# and the language), and the Qt-free tests above exercise both atomics and the whole scan.
#
# Usage: scripts/test-sanitizers.sh
# Environment: ASAN_BUILD_DIR (default build-asan), TSAN_BUILD_DIR (default build-tsan), each
# absolute or relative to the source tree; JOBS (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
asan_build=$(build_dir ASAN_BUILD_DIR build-asan)
tsan_build=$(build_dir TSAN_BUILD_DIR build-tsan)

"$here/scripts/deps.sh"

configure() { # folder, sanitizer flags, extra cmake arguments...
    local build=$1 flags=$2
    shift 2
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" \
        -DCMAKE_MODULE_LINKER_FLAGS="$flags" -DBUILD_TESTING=ON -DOSTREL_FUZZ=OFF "$@" >/dev/null
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer ($asan_build)"
start=$SECONDS
configure "$asan_build" "-fsanitize=address,undefined -fno-sanitize-recover=undefined" \
    -DOSTREL_GUI=ON
cmake --build "$asan_build" -j"$jobs"
# verify_asan_link_order=0: the command-line test preloads a readdir fault into the program, which
# puts that library ahead of the ASan runtime; the runtime is still loaded and in charge.
(
    cd "$asan_build"
    ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:strict_string_checks=1:check_initialization_order=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        QT_QPA_PLATFORM=offscreen \
        ctest --output-on-failure -j"$jobs"
)
echo "   address/undefined: $((SECONDS - start)) s"

echo "== ThreadSanitizer, Qt-free tests ($tsan_build)"
start=$SECONDS
configure "$tsan_build" "-fsanitize=thread" -DOSTREL_GUI=OFF
cmake --build "$tsan_build" -j"$jobs"
(
    cd "$tsan_build"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j"$jobs"
)
echo "   thread: $((SECONDS - start)) s"
