#!/usr/bin/env bash
# Drives the real window through the accessibility bus (scripts/drive-window.py) in Arabic and
# English, dark and light, under Xvfb, each run with its own session bus, accessibility bus,
# home folder and trash. Screenshots of each step go to screenshots/drive/.
# Not a ctest test: it needs a display server and the accessibility bus.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/lib/build-dir.sh"
build=$(build_dir BUILD_DIR build)
out="$here/screenshots/drive"

"$here/scripts/deps.sh" xvfb xauth imagemagick dbus at-spi2-core python3-pyatspi fonts-noto-core
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$here" -B "$build" -DOSTREL_GUI=ON >/dev/null
    cmake --build "$build" -j"$jobs" --target OstrelDiskCleaner >&2
fi

display=:${DISPLAY_NUMBER:-96}
Xvfb "$display" -screen 0 1100x820x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
sleep 1

status=0
for look in ${LOOKS:-"ar:dark" "ar:light" "en:dark" "en:light"}; do
    lang=${look%%:*} theme=${look##*:}
    DISPLAY=$display dbus-run-session -- bash -c '
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
        launcher=$!
        sleep 1
        /usr/bin/python3 "$@"
        rc=$?
        kill "$launcher" 2>/dev/null
        exit $rc' drive "$here/scripts/drive-window.py" "$build/src/app/OstrelDiskCleaner" \
        "$here/assets" "$out" "$lang" "$theme" || status=1
done
exit $status
